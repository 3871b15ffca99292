// korvane-demo's list mode on an instance whose key nobody may open: only a Windows program can
// set the key's permissions, so this one runs the demo as a host's user would and reads what it
// prints.
#include <gtest/gtest.h>

#include <string>

#include "tests/bed/bed_test.h"

namespace {

// Runs `command` in the test program's folder and returns everything it printed.
std::string OutputOf(const std::wstring& command) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, NULL, TRUE};
  HANDLE readEnd = NULL, writeEnd = NULL;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0))
    return "(no pipe)";
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = startup.hStdError = writeEnd;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION process = {};
  std::wstring line = command;
  BOOL started =
      CreateProcessW(NULL, &line[0], NULL, NULL, TRUE, 0, NULL, NULL, &startup, &process);
  CloseHandle(writeEnd);
  std::string output;
  char buffer[512];
  DWORD count = 0;
  while (started && ReadFile(readEnd, buffer, sizeof buffer, &count, NULL) && count > 0)
    output.append(buffer, count);
  CloseHandle(readEnd);
  if (!started)
    return "(did not start)";
  WaitForSingleObject(process.hProcess, INFINITE);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  return output;
}

class ListMode : public BedTest {};

TEST_F(ListMode, NamesAnInstanceWhoseKeyCannotBeOpened) {
  InstallInstance(L"0001", TestService, L"COM73");
  const std::wstring key = std::wstring(EnumerationKeyPath) + L"\\0001";
  DenyAccess(key.c_str());
  std::string output = OutputOf(L"korvane-demo.exe list");
  RestoreAccess(key.c_str());
  EXPECT_NE(output.find("Instance 0001"), std::string::npos) << output;
  EXPECT_NE(output.find("passed over: its instance key cannot be opened"), std::string::npos)
      << output;
  EXPECT_NE(output.find("No KORVANE+ COM ports found"), std::string::npos) << output;
}

} // namespace
