// The test bed as a native test sees it: the emulator's control line, Windows programs run
// under the bed's Wine, and the bed's registry through Wine's reg tool.
#pragma once
#include <string>
#include <vector>

#include "portable/usb_key.h" // the display's enumeration key, as reg names it

// The bed's folder (KORVANE_BED, set by ctest) and the prefix inside it.
std::string BedDir();
std::string BedPrefix();

// Sends one control command to the emulator and returns its reply after "ok " (an "error"
// reply fails the current test and returns an empty string).
std::string Emulator(const std::string& command);

struct ProgramRun {
  int ExitCode = -1;
  std::string Output; // standard output, with Windows line ends turned into '\n'
};

// How long RunProgram waits for a program to end.
const double ProgramPatienceSeconds = 60;

// Runs `argv` (a program and its arguments) with the bed's environment and collects its
// standard output; standard error goes to the test's own, or nowhere when `quiet`. One that has
// not ended within `seconds` fails the test and is killed.
ProgramRun RunProgram(const std::vector<std::string>& argv, bool quiet = false,
                      double seconds = ProgramPatienceSeconds);

// The same, started and left running: its standard output is read as the test waits for it.
// It is ended however the test ends: it runs in a process group of its own, which is killed
// when the RunningProgram goes while it still runs (an assertion failed, or the test never
// waited for it), and it is killed when the test program dies (a crash, a timeout), so that
// nothing it started outlives the test and holds the test's output open.
struct RunningProgram {
  int Pid = -1;
  int Pipe = -1;
  std::string Name;   // the program and its first arguments, for the failure messages
  std::string Output; // what it printed so far, as in ProgramRun

  RunningProgram() = default;
  RunningProgram(RunningProgram&& other) noexcept;
  RunningProgram& operator=(RunningProgram&& other) noexcept;
  ~RunningProgram();
};
RunningProgram StartProgram(const std::vector<std::string>& argv, bool quiet = false);
// In a child just forked by the test program `test`: makes it die with the test program, and
// ends it at once when the test program is gone already.
void DieWithTestProgram(int test);
// In a child: runs `argv` in its place (found on the PATH); ends the child when it cannot.
[[noreturn]] void ExecProgram(const std::vector<std::string>& argv);
// Reads the program's output until it holds `text`, for at most `seconds`; false when the text
// did not come (the program ended, or the time ran out).
bool WaitForOutput(RunningProgram& program, const std::string& text, double seconds);
// Reads the rest of its output and waits for it to end, for at most `seconds`: one still running
// then fails the test and is killed (its run has the exit code -1).
ProgramRun FinishProgram(RunningProgram& program, double seconds);
// Kills it and its process group at once, and waits for it; nothing when it has ended.
void KillProgram(RunningProgram& program);

// `wine reg` on HKLM keys of the bed's registry; failures fail the current test.
void RegistryAddText(const std::string& key, const std::string& name, const std::string& text);
// Creates a key (and those above it) without adding a value.
void RegistryAddKey(const std::string& key);
// Removes a key with everything below it, or one value of a key; neither need exist.
void RegistryDeleteKey(const std::string& key);
void RegistryDeleteValue(const std::string& key, const std::string& name);

// Undoes what scripts/demo-session.sh leaves on COM`com`: the emulated display, its instance in
// the USB enumeration and its serial device map entry.
void RemoveDemoSession(int com);

// The whole of a file, or an empty string when it cannot be read.
std::string ReadFile(const std::string& path);

// An RGB picture read with libpng; Width 0 when the file is no PNG it can read.
struct PngPicture {
  unsigned Width = 0;
  unsigned Height = 0;
  std::vector<unsigned char> Rgb;
};
PngPicture ReadPng(const std::string& path);
