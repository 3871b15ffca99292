// A second host in a process of its own, for the tests of two hosts on one desk: the Windows
// test program started again with --hold-display runs one session of KORVANE.dll and keeps
// calling it, as a host does, until it is told to stop or is killed.
#pragma once
#include <windows.h>

#include <string>

// The test program's own mode: `--hold-display PARAMETERS MARKER NAME`. Inits with PARAMETERS,
// draws MARKER on row 2, sets the event NAME.ready (on success or
// failure), then calls DISPLAYDLL_SetBrightness every 50 ms (so that a lost display is looked
// for, on the real clock) until the event NAME.stop is set; then calls Done. Returns 0, or 3
// when Init failed.
int HoldDisplay(int argc, char** argv);

// The test program of the other width, built beside this one by the default build (the 64-bit
// one in build/windows64/bin for the 32-bit one in build/windows/bin, and the other way round);
// empty when it is not there.
std::wstring OtherWidthProgram();

// Whether this program runs on 64-bit Windows: as a 64-bit program, or as a 32-bit one under
// WOW64.
bool On64BitWindows();

// The host process started by the test, ended when it goes out of scope (pass or fail).
class DisplayHolder {
public:
  // Starts it and waits (at most 20 s) until its Init has returned; Started() tells whether it
  // runs with its display open. `program` is the test program to start, this one by default, or
  // that of the other width (OtherWidthProgram), whose host then runs in the other width.
  DisplayHolder(const std::string& parameters, const std::string& marker,
                const std::wstring& program = L"");
  ~DisplayHolder();
  bool Started() const { return Started_; }
  // Kills it at once, as a crash or the task manager does, and waits until it is gone.
  void Kill();

private:
  PROCESS_INFORMATION Process_ = {};
  HANDLE Ready_ = NULL, Stop_ = NULL;
  bool Started_ = false;
};
