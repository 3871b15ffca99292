// The emulated display as text for a terminal: the screen in a frame, one character per cell,
// then a line of state, then a line about commands it could not carry out (if any).
#pragma once
#include <string>

#include "emulator/display_screen.h"

namespace emulator {

// "backlight on, brightness 255, contrast 128, outputs 1=on 3=off, fans 2=200"; outputs and
// fans that were never set read "none".
std::string DescribeState(const DisplayScreen& screen);

// How one cell reads as text (UTF-8): a printable code as itself; a custom character as a
// shade block by how many of its dots are lit (blank, light, medium, dark, full); any other
// code, which has no glyph, as a white square.
std::string CellText(const DisplayScreen& screen, uint8_t code);

// The whole rendering, each line ended by '\n'.
std::string RenderScreenText(const DisplayScreen& screen);

} // namespace emulator
