// korvane-demo: the demo and diagnostics program for KORVANE.dll, a Windows console program.
//   korvane-demo [--keys SECONDS] [PARAMETERS]   demo on the display that PARAMETERS pick
//   korvane-demo list [--probe]                  the installed displays, as the driver sees them
//   korvane-demo watch [PARAMETERS] [--minutes N] [--log FILE]
//                                                the display and the driver's trace, watched
//   korvane-demo --version                       the program's name and version
// Started alone in a console of its own, as a double-click in Explorer starts it, it waits for a
// key before it ends, so that its console does not close before its output is read.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <conio.h>
#include <windows.h>

#include "tools/demo_run.h"
#include "tools/driver_library.h"
#include "tools/instance_list.h"
#include "tools/watch.h"

namespace {

// Both the usage text and the parser's starting value take the default from here, so they cannot
// disagree.
const int DefaultKeySeconds = 5;

// Returns 2 so that callers can pass it straight on as the exit code, distinct from the 1 of a
// display that could not be initialised.
int Usage() {
  fprintf(stderr,
          "usage: korvane-demo [--keys SECONDS] [PARAMETERS]\n"
          "         runs the demo on the display that PARAMETERS pick, as the driver takes\n"
          "         them: empty for the first display, or a display's ID in hexadecimal;\n"
          "         key presses are echoed for SECONDS (default %d)\n"
          "       korvane-demo list [--probe]\n"
          "         lists the installed displays and why the driver would pass one over;\n"
          "         --probe asks each candidate for its ID\n"
          "       korvane-demo watch [PARAMETERS] [--minutes N] [--log FILE]\n"
          "         shows a live clock, a counter and the keys pressed on the display, and\n"
          "         prints each line of the driver's trace with its time; at Ctrl+C, or\n"
          "         after N minutes (a fraction too), prints a summary: losses, returns,\n"
          "         the longest absence, each restore and the Windows error codes seen;\n"
          "         --log FILE writes the same to FILE, to send with a report\n"
          "       korvane-demo --version\n",
          DefaultKeySeconds);
  return 2;
}

bool ParseSeconds(const char* text, int& seconds) {
  char* end = NULL;
  long value = strtol(text, &end, 10);
  // The whole text must be a number: "" and "abc" leave `end` at the start, and "5s" leaves it on
  // the "s". A number too large for a long comes back as its limit and fails the range test.
  // `seconds` is untouched on failure; 0 is allowed and makes the demo skip the key echo.
  if (end == text || *end != '\0' || value < 0 || value > 3600)
    return false;
  seconds = static_cast<int>(value);
  return true;
}

// Whether this program is the only one in its console, which then closes as it ends (Explorer
// made it for a double-click), with the console's keyboard and screen as its input and output.
// A command prompt shares its console, and a script or a test reads the output through a pipe:
// neither waits.
bool OwnsItsConsoleAlone() {
  DWORD processes[2];
  DWORD mode;
  return GetConsoleProcessList(processes, 2) == 1 &&
         GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) &&
         GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode);
}

int Run(int argc, char** argv) {
  if (argc == 2 && strcmp(argv[1], "--version") == 0) {
    printf("korvane-demo %s\n", KORVANE_VERSION);
    return 0;
  }
  if (argc >= 2 && strcmp(argv[1], "list") == 0) {
    if (argc > 3 || (argc == 3 && strcmp(argv[2], "--probe") != 0))
      return Usage();
    return ListInstances(argc == 3);
  }
  if (argc >= 2 && strcmp(argv[1], "watch") == 0) {
    WatchOptions options;
    if (!ParseWatchOptions(argc, argv, 2, options))
      return Usage();
    return RunWatch(options);
  }
  int keySeconds = DefaultKeySeconds;
  const char* parameters = "";
  int i = 1;
  if (i < argc && strcmp(argv[i], "--keys") == 0) {
    if (i + 1 >= argc || !ParseSeconds(argv[i + 1], keySeconds))
      return Usage();
    i += 2;
  }
  if (i < argc && (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0))
    return Usage();
  if (i < argc)
    parameters = argv[i++];
  if (i < argc)
    return Usage();

  DriverLibrary driver;
  if (!LoadDriverLibrary(driver))
    return 2;
  return RunDemo(driver, parameters, keySeconds);
}

} // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, NULL, _IOLBF, 4096);
  // The watch's drawing child shares the console of the watch that started it.
  if (argc >= 2 && strcmp(argv[1], WatchDisplayCommand) == 0)
    return RunWatchDisplay(argc, argv);
  int code = Run(argc, argv);
  if (OwnsItsConsoleAlone()) {
    fflush(stderr);
    printf("\nPress any key to close this window.\n");
    fflush(stdout);
    _getch();
  }
  return code;
}
