// Control commands that look at an emulated display's screen, which it keeps while unplugged:
//   screen <com> <path>   writes the screen as text, with its state line, to <path>
//   state <com>           replies "ok <state line>"
//   png <com> <path>      writes the screen as a PNG picture to <path>; replies "ok <w>x<h>"
#pragma once
#include <string>

#include "emulator/emulated_device.h"

namespace emulator {

// Runs `verb` when it is one of the commands above and returns true with `reply` set.
bool RunScreenCommand(const EmulatedDevice& device, const std::string& verb,
                      const std::string& argument, std::string& reply);

} // namespace emulator
