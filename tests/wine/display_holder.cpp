/*
 * Keeps a display open in a second process while a test runs in the first. The DisplayHolder
 * constructor creates two named events, starts a program with --hold-display and waits for
 * "ready". In that process HoldDisplay opens the events by name, starts the driver, writes the
 * marker and keeps sending until "stop" is set. The events must exist before the process starts,
 * because it only opens them. The destructor sets "stop", and kills the process if it has not
 * ended within 10 s.
 */
#include "tests/wine/display_holder.h"

#include <cstdio>

#include "tests/bed/bed.h"

namespace {

// Each char becomes one wide character with no decoding, so this suits ASCII text only.
std::wstring Widen(const std::string& text) {
  return std::wstring(text.begin(), text.end());
}

HANDLE HolderEvent(const std::string& name, const char* which, bool create) {
  const std::wstring full = Widen(name + "." + which);
  // Manual reset: once set, the event stays set for every later wait.
  return create ? CreateEventW(NULL, TRUE, FALSE, full.c_str())
                : OpenEventW(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, full.c_str());
}

} // namespace

int HoldDisplay(int argc, char** argv) {
  if (argc < 5)
    return 2;
  const std::string parameters = argv[2];
  HANDLE ready = HolderEvent(argv[4], "ready", false);
  HANDLE stop = HolderEvent(argv[4], "stop", false);
  if (!ready || !stop)
    return 2;
  InitResult result = InitDriver(parameters.c_str());
  if (result.Ok != 1) {
    std::fprintf(stderr, "holder: Init \"%s\": %s\n", parameters.c_str(),
                 result.Text ? result.Text : "");
    // Set on failure too, so the parent need not wait out its 20 s.
    SetEvent(ready);
    return 3;
  }
  Driver().SetBrightness(0x33);
  Driver().SetPosition(1, 2);
  std::string marker(argv[3]);
  Driver().Write(&marker[0]);
  SetEvent(ready);
  // The 50 ms wait also paces the sending, at most about 20 commands a second.
  while (WaitForSingleObject(stop, 50) == WAIT_TIMEOUT)
    Driver().SetBrightness(0x33);
  Driver().Done();
  CloseHandle(ready);
  CloseHandle(stop);
  return 0;
}

std::wstring OtherWidthProgram() {
  wchar_t self[MAX_PATH];
  DWORD length = GetModuleFileNameW(NULL, self, MAX_PATH);
  std::wstring path(self, length);
  // ...\windows\bin\NAME.exe <-> ...\windows64\bin\NAME.exe
  const size_t name = path.rfind(L'\\');
  const size_t bin = name == std::wstring::npos ? name : path.rfind(L'\\', name - 1);
  const size_t part =
      bin == std::wstring::npos || bin == 0 ? std::wstring::npos : path.rfind(L'\\', bin - 1);
  if (part == std::wstring::npos)
    return L"";
  const std::wstring own = path.substr(part + 1, bin - part - 1);
#ifdef _WIN64
  const wchar_t* const ownPart = L"windows64";
  const wchar_t* const otherPart = L"windows";
#else
  const wchar_t* const ownPart = L"windows";
  const wchar_t* const otherPart = L"windows64";
#endif
  if (own != ownPart)
    return L"";
  std::wstring other = path.substr(0, part + 1) + otherPart + path.substr(bin);
  return GetFileAttributesW(other.c_str()) == INVALID_FILE_ATTRIBUTES ? L"" : other;
}

bool On64BitWindows() {
#ifdef _WIN64
  return true;
#else
  BOOL wow64 = FALSE;
  return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
#endif
}

DisplayHolder::DisplayHolder(const std::string& parameters, const std::string& marker,
                             const std::wstring& program) {
  char name[64];
  std::snprintf(name, sizeof name, "korvane-holder-%lu-%lu", GetCurrentProcessId(), GetTickCount());
  Ready_ = HolderEvent(name, "ready", true);
  Stop_ = HolderEvent(name, "stop", true);
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(NULL, self, MAX_PATH);
  const std::wstring started = program.empty() ? std::wstring(self) : program;
  // HoldDisplay reads these by position: parameters in argv[2], marker in argv[3], event name in
  // argv[4].
  std::wstring line = L"\"" + started + L"\" --hold-display \"" + Widen(parameters) + L"\" \"" +
                      Widen(marker) + L"\" " + Widen(name);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  if (!Ready_ || !Stop_ ||
      !CreateProcessW(NULL, &line[0], NULL, NULL, FALSE, 0, NULL, NULL, &startup, &Process_)) {
    // Null handles tell Kill and the destructor that there is no process.
    Process_ = PROCESS_INFORMATION();
    return;
  }
  HANDLE waits[2] = {Ready_, Process_.hProcess};
  // When both handles are signalled the wait reports the lower index, Ready_, so the process is
  // checked separately.
  Started_ = WaitForMultipleObjects(2, waits, FALSE, 20000) == WAIT_OBJECT_0 &&
             WaitForSingleObject(Process_.hProcess, 0) == WAIT_TIMEOUT;
  DWORD code = 0;
  if (Started_ && GetExitCodeProcess(Process_.hProcess, &code) && code != STILL_ACTIVE)
    Started_ = false;
}

void DisplayHolder::Kill() {
  if (!Process_.hProcess)
    return;
  // The process gets no chance to call Done, as in a crash.
  TerminateProcess(Process_.hProcess, 9);
  WaitForSingleObject(Process_.hProcess, 10000);
}

DisplayHolder::~DisplayHolder() {
  if (Process_.hProcess) {
    SetEvent(Stop_);
    if (WaitForSingleObject(Process_.hProcess, 10000) != WAIT_OBJECT_0)
      Kill();
    CloseHandle(Process_.hProcess);
    CloseHandle(Process_.hThread);
  }
  if (Ready_)
    CloseHandle(Ready_);
  if (Stop_)
    CloseHandle(Stop_);
}
