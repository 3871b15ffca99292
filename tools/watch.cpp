#include "tools/watch.h"

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "portable/keys.h"
#include "tools/demo_run.h"
#include "tools/driver_library.h"
#include "tools/trace_tally.h"

const char WatchDisplayCommand[] = "--watch-display";

namespace {

// ---- The watcher's output: every line to the console and to the log, one at a time.

struct WatchOutput {
  CRITICAL_SECTION Lock;
  FILE* Log;
};

WatchOutput Output;

// Prints `line` (without its line end), after the local time when `timed`.
void Emit(const std::string& line, bool timed) {
  char time[32] = "";
  if (timed) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    snprintf(time, sizeof time, "%02u:%02u:%02u.%03u ", now.wHour, now.wMinute, now.wSecond,
             now.wMilliseconds);
  }
  EnterCriticalSection(&Output.Lock);
  printf("%s%s\n", time, line.c_str());
  fflush(stdout);
  if (Output.Log) {
    fprintf(Output.Log, "%s%s\n", time, line.c_str());
    fflush(Output.Log);
  }
  LeaveCriticalSection(&Output.Lock);
}

// Calls `onLine` for each whole line of `pending` (the line ends and carriage returns left out)
// and keeps the rest.
template <typename OnLine> void TakeLines(std::string& pending, OnLine onLine) {
  size_t end;
  while ((end = pending.find('\n')) != std::string::npos) {
    std::string line = pending.substr(0, end);
    pending.erase(0, end + 1);
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    onLine(line);
  }
}

// The drawing part's standard output and error, read through a pipe until it ends.
DWORD WINAPI ReadChildOutput(void* pipe) {
  std::string pending;
  char buffer[512];
  DWORD got = 0;
  while (ReadFile(static_cast<HANDLE>(pipe), buffer, sizeof buffer, &got, NULL) && got > 0) {
    pending.append(buffer, got);
    TakeLines(pending, [](const std::string& line) { Emit(line, true); });
  }
  if (!pending.empty())
    Emit(pending, true);
  return 0;
}

// ---- Ctrl+C: the watcher asks the drawing part to stop, and waits for it.

HANDLE StopEvent;

BOOL WINAPI OnConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
    return FALSE;
  SetEvent(StopEvent);
  return TRUE;
}

// The text of one OUTPUT_DEBUG_STRING_EVENT. WaitForDebugEvent delivers the text of the
// driver's OutputDebugStringW as ANSI (fUnicode 0), turned into the ANSI code page by Windows
// and by Wine alike; a wide text (fUnicode set, as WaitForDebugEventEx delivers it) is read
// too. At most 1024 characters are read.
std::string DebugString(HANDLE process, const OUTPUT_DEBUG_STRING_INFO& info) {
  enum { MaxCharacters = 1024 };
  DWORD characters = info.nDebugStringLength;
  if (characters > MaxCharacters)
    characters = MaxCharacters;
  SIZE_T got = 0;
  if (info.fUnicode) {
    wchar_t wide[MaxCharacters + 1];
    if (!ReadProcessMemory(process, info.lpDebugStringData, wide, characters * sizeof(wchar_t),
                           &got))
      return "";
    wide[got / sizeof(wchar_t)] = L'\0';
    char narrow[MaxCharacters * 3 + 1];
    if (WideCharToMultiByte(CP_UTF8, 0, wide, -1, narrow, sizeof narrow, NULL, NULL) == 0)
      return "";
    return narrow;
  }
  char text[MaxCharacters + 1];
  if (!ReadProcessMemory(process, info.lpDebugStringData, text, characters, &got))
    return "";
  text[got] = '\0';
  return text;
}

struct DebugLoopResult {
  DWORD ExitCode;
  uint64_t EndedAt;
};

// Serves the drawing part's debug events until it ends: each of the driver's trace lines is
// printed and counted; exceptions go back to the child as they are. After a stop request the
// child has `GraceMs` to close the driver and end before it is ended.
DebugLoopResult ServeDebugEvents(const PROCESS_INFORMATION& child, TraceTally& tally,
                                 uint64_t start) {
  const uint64_t GraceMs = 15000;
  uint64_t stopSeenAt = 0;
  bool firstBreakpoint = true;
  for (;;) {
    DEBUG_EVENT event;
    if (!WaitForDebugEvent(&event, 200)) {
      uint64_t now = GetTickCount64();
      if (stopSeenAt == 0 && WaitForSingleObject(StopEvent, 0) == WAIT_OBJECT_0)
        stopSeenAt = now;
      if (stopSeenAt != 0 && now - stopSeenAt > GraceMs) {
        Emit("The drawing part did not end within 15 s of the stop: ending it", true);
        TerminateProcess(child.hProcess, 3);
        stopSeenAt = now; // and wait for its exit event
      }
      continue;
    }
    DWORD status = DBG_CONTINUE;
    bool ended = false;
    DebugLoopResult result = {0, 0};
    switch (event.dwDebugEventCode) {
    case CREATE_PROCESS_DEBUG_EVENT:
      if (event.u.CreateProcessInfo.hFile)
        CloseHandle(event.u.CreateProcessInfo.hFile);
      break;
    case LOAD_DLL_DEBUG_EVENT:
      if (event.u.LoadDll.hFile)
        CloseHandle(event.u.LoadDll.hFile);
      break;
    case EXCEPTION_DEBUG_EVENT: {
      DWORD code = event.u.Exception.ExceptionRecord.ExceptionCode;
      if (code == EXCEPTION_BREAKPOINT && firstBreakpoint)
        firstBreakpoint = false; // the loader's, when a debugger attaches
      else if (code != DBG_CONTROL_C)
        status = DBG_EXCEPTION_NOT_HANDLED;
      break;
    }
    case OUTPUT_DEBUG_STRING_EVENT: {
      std::string pending = DebugString(child.hProcess, event.u.DebugString);
      if (!pending.empty() && pending.back() != '\n')
        pending += '\n';
      // Other debug output in the child is not the driver's: only trace lines are shown.
      TakeLines(pending, [&](const std::string& line) {
        if (!IsTraceLine(line))
          return;
        tally.Add(line, GetTickCount64() - start);
        Emit(line, true);
      });
      break;
    }
    case EXIT_PROCESS_DEBUG_EVENT:
      result.ExitCode = event.u.ExitProcess.dwExitCode;
      result.EndedAt = GetTickCount64();
      ended = true;
      break;
    default:
      break;
    }
    ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
    if (ended)
      return result;
  }
}

// The parameters go to the drawing part as "x" and the hexadecimal digits of their bytes (just
// "x" for none), so that any text comes through whole: no quoting, code page or buffer between.
const wchar_t HexDigits[] = L"0123456789ABCDEF";

std::wstring ParametersArgument(const char* parameters) {
  std::wstring argument = L"x";
  for (const char* c = parameters; *c; ++c) {
    unsigned char byte = static_cast<unsigned char>(*c);
    argument += HexDigits[byte >> 4];
    argument += HexDigits[byte & 15];
  }
  return argument;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

bool ReadParametersArgument(const char* argument, std::string& parameters) {
  if (*argument++ != 'x')
    return false;
  parameters.clear();
  for (; argument[0] && argument[1]; argument += 2) {
    int high = HexDigit(argument[0]), low = HexDigit(argument[1]);
    if (high < 0 || low < 0 || (high == 0 && low == 0))
      return false;
    parameters += static_cast<char>(high * 16 + low);
  }
  return *argument == '\0';
}

bool ParseMinutes(const char* text, double& minutes) {
  char* end = NULL;
  double value = strtod(text, &end);
  if (end == text || *end != '\0' || !(value > 0) || value > 10080)
    return false;
  minutes = value;
  return true;
}

// ---- The drawing part.

enum { KeysColumn = 7, KeyCells = 14 };

void DrawClock(const DriverLibrary& driver, const SYSTEMTIME& now, unsigned long count) {
  char row[32];
  snprintf(row, sizeof row, "Time %02u:%02u:%02u", now.wHour, now.wMinute, now.wSecond);
  WriteRow(driver, 2, row);
  snprintf(row, sizeof row, "Count %lu", count);
  WriteRow(driver, 3, row);
}

} // namespace

bool ParseWatchOptions(int argc, char** argv, int first, WatchOptions& options) {
  options.Parameters = NULL;
  options.Minutes = 0;
  options.LogPath = NULL;
  for (int i = first; i < argc; ++i) {
    if (strcmp(argv[i], "--minutes") == 0) {
      if (++i >= argc || !ParseMinutes(argv[i], options.Minutes))
        return false;
    } else if (strcmp(argv[i], "--log") == 0) {
      if (++i >= argc || argv[i][0] == '\0')
        return false;
      options.LogPath = argv[i];
    } else if (strncmp(argv[i], "--", 2) == 0 || strcmp(argv[i], "-h") == 0 || options.Parameters) {
      return false;
    } else {
      options.Parameters = argv[i];
    }
  }
  if (!options.Parameters)
    options.Parameters = "";
  return true;
}

int RunWatch(const WatchOptions& options) {
  // The drawing part's command line, within the bound of every command line on Windows.
  enum { CommandLineChars = 32767 }; // with its terminator
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(NULL, self, MAX_PATH);
  SECURITY_ATTRIBUTES inherited = {sizeof inherited, NULL, TRUE};
  StopEvent = CreateEventW(&inherited, TRUE, FALSE, NULL);
  unsigned long limitMs = static_cast<unsigned long>(options.Minutes * 60000 + 0.5);
  wchar_t head[MAX_PATH + 64];
  _snwprintf(head, sizeof head / sizeof head[0], L"\"%ls\" %hs %lu %lu ", self, WatchDisplayCommand,
             static_cast<unsigned long>(reinterpret_cast<uintptr_t>(StopEvent)), limitMs);
  head[sizeof head / sizeof head[0] - 1] = L'\0';
  std::wstring command = std::wstring(head) + ParametersArgument(options.Parameters);
  if (command.size() >= CommandLineChars) {
    size_t room = (CommandLineChars - 1 - wcslen(head) - 1) / 2;
    fprintf(stderr, "The parameters are too long for the watch: %lu characters, at most %lu\n",
            static_cast<unsigned long>(strlen(options.Parameters)),
            static_cast<unsigned long>(room));
    return 2;
  }

  InitializeCriticalSection(&Output.Lock);
  Output.Log = NULL;
  if (options.LogPath) {
    Output.Log = fopen(options.LogPath, "w");
    if (!Output.Log) {
      fprintf(stderr, "Cannot write the log file %s\n", options.LogPath);
      return 2;
    }
  }

  HANDLE readEnd = NULL, writeEnd = NULL;
  if (!StopEvent || !CreatePipe(&readEnd, &writeEnd, &inherited, 0)) {
    fprintf(stderr, "Cannot start the watch (error %lu)\n", GetLastError());
    return 2;
  }
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

  char header[400];
  SYSTEMTIME started;
  GetLocalTime(&started);
  if (options.Minutes > 0)
    snprintf(header, sizeof header, "for %g minutes", options.Minutes);
  else
    snprintf(header, sizeof header, "until Ctrl+C");
  Emit(std::string("korvane-demo watch, parameters \"") + options.Parameters + "\", " + header,
       false);
  snprintf(header, sizeof header, "Started %04u-%02u-%02u %02u:%02u:%02u", started.wYear,
           started.wMonth, started.wDay, started.wHour, started.wMinute, started.wSecond);
  Emit(header, false);

  STARTUPINFOW startup;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd;
  PROCESS_INFORMATION child;
  // A process group of its own: Ctrl+C reaches the watcher only, which then stops the child.
  if (!CreateProcessW(self, &command[0], NULL, NULL, TRUE,
                      DEBUG_ONLY_THIS_PROCESS | CREATE_NEW_PROCESS_GROUP, NULL, NULL, &startup,
                      &child)) {
    fprintf(stderr, "Cannot start the drawing part (error %lu)\n", GetLastError());
    return 2;
  }
  CloseHandle(writeEnd);
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
  HANDLE reader = CreateThread(NULL, 0, ReadChildOutput, readEnd, 0, NULL);

  uint64_t start = GetTickCount64();
  TraceTally tally;
  DebugLoopResult result = ServeDebugEvents(child, tally, start);
  if (reader) {
    WaitForSingleObject(reader, 5000);
    CloseHandle(reader);
  }
  CloseHandle(readEnd);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);

  Emit("", false);
  for (const std::string& line : tally.Summary(result.EndedAt - start, result.EndedAt - start))
    Emit(line, false);
  if (Output.Log) {
    fclose(Output.Log);
    fprintf(stderr, "The log is in %s\n", options.LogPath);
  }
  return static_cast<int>(result.ExitCode);
}

int RunWatchDisplay(int argc, char** argv) {
  std::string parameterText;
  if (argc != 5 || !ReadParametersArgument(argv[4], parameterText)) {
    printf("%s is the drawing part of korvane-demo watch, which starts it\n", WatchDisplayCommand);
    return 2;
  }
  // Ctrl+C is for the watcher, which sets the stop event.
  SetConsoleCtrlHandler(NULL, TRUE);
  setvbuf(stdout, NULL, _IONBF, 0);
  HANDLE stop = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(strtoul(argv[2], NULL, 10)));
  unsigned long limitMs = strtoul(argv[3], NULL, 10);
  const char* parameters = parameterText.c_str();

  DriverLibrary driver;
  if (!LoadDriverLibrary(driver))
    return 2;
  uint64_t start = GetTickCount64();
  unsigned char ok = 0;
  const char* failure = driver.Init(0, 0, parameters, &ok);
  if (!ok) {
    printf("DISPLAYDLL_Init(\"%s\") failed: %s\n", parameters, failure ? failure : "(no text)");
    return 1;
  }
  printf("DISPLAYDLL_Init(\"%s\") succeeded\n", parameters);
  WriteRow(driver, 1, "KORVANE+ watch");
  WriteRow(driver, 4, "Keys:");

  unsigned long count = 0;
  int keys = 0;
  WORD lastSecond = 0xFFFF;
  for (;;) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    if (now.wSecond != lastSecond) {
      lastSecond = now.wSecond;
      DrawClock(driver, now, count++);
    }
    DWORD key = driver.ReadKey();
    if (key != NoKey) {
      char echo[2] = {PrintKey(static_cast<uint8_t>(key)), '\0'};
      driver.SetPosition(static_cast<DWORD>(KeysColumn + keys % KeyCells), 4);
      driver.Write(echo);
      ++keys;
    }
    if (WaitForSingleObject(stop, key == NoKey ? 20 : 0) == WAIT_OBJECT_0)
      break;
    if (limitMs != 0 && GetTickCount64() - start >= limitMs)
      break;
  }
  driver.Done();
  printf("DISPLAYDLL_Done after %lu clock updates and %d key(s)\n", count, keys);
  return 0;
}
