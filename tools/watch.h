// korvane-demo watch: a check that a user runs on their own Windows with the real display. The
// drawing part (a live clock, a counter and the keys pressed, on the display) runs as a child
// process of the program under its debug loop, which receives every line that KORVANE.dll
// writes with OutputDebugStringW; the watcher prints each with its time, and the child's own
// lines too, and at Ctrl+C or after the given minutes a summary of the losses, returns and
// Windows error codes.
#pragma once

struct WatchOptions {
  const char* Parameters; // as the driver takes them
  double Minutes;         // 0: until Ctrl+C
  const char* LogPath;    // null: no log file
};

// Reads "watch [PARAMETERS] [--minutes N] [--log FILE]" from argv[first] on; false on a
// mistake.
bool ParseWatchOptions(int argc, char** argv, int first, WatchOptions& options);

// The watcher: runs the drawing part under its debug loop and prints (and logs) what happens.
// Returns the drawing part's exit code (0, or 1 when the driver could not be initialised), or 2
// when it could not be started (with a message, also for parameters too long for its command
// line).
int RunWatch(const WatchOptions& options);

// The drawing part, started by RunWatch as "korvane-demo --watch-display STOP MS xHEX", HEX
// being the hexadecimal digits of the parameters' bytes: runs until the event STOP (an inherited
// handle) is set or MS milliseconds (0: no limit) have passed.
extern const char WatchDisplayCommand[];
int RunWatchDisplay(int argc, char** argv);
