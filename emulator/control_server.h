// The emulator's control line: tests and tools plug, unplug and script emulated devices with
// one-line commands over a loopback TCP connection. Every command gets one reply line that
// starts with "ok" or "error".
#pragma once
#include <map>
#include <string>

#include "emulator/emulated_device.h"

namespace emulator {

struct Emulator {
  std::string Prefix; // the Wine prefix whose dosdevices hold the COM links
  std::map<int, EmulatedDevice> Devices;
  bool Quit = false;
};

// Runs one command line and returns the reply, without its line end.
std::string RunControlCommand(Emulator& emulator, const std::string& line);

// Serves control connections on 127.0.0.1:`port` (0 picks a free port, written to
// `portFile`) until a "quit" command.
int ServeControl(Emulator& emulator, int port, const std::string& portFile);

} // namespace emulator
