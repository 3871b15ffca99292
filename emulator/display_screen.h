// What the emulated display shows and keeps: its character cells and cursor, the eight custom
// character slots, the backlight, brightness, contrast, outputs and fans, and a record of the
// commands that it could not carry out. Fed with the decoder's events.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "emulator/command_decoder.h"
#include "emulator/font_5x8.h"

namespace emulator {

enum {
  CustomSlots = 8,
  MaxScreenRows = 16,
  MaxScreenColumns = 80,
  KeptProblems = 4, // the latest problems kept for showing; all are counted
};

using SlotPattern = std::array<uint8_t, GlyphRows>; // five-dot rows, leftmost dot in bit 4

struct DisplayScreen {
  int Rows = 4;
  int Columns = 20;
  std::vector<uint8_t> Cells; // Rows * Columns character codes, row by row
  int CursorRow = 0;          // counted from 0 here; the position command counts from 1
  int CursorColumn = 0;
  std::array<SlotPattern, CustomSlots> Slots{};
  bool Backlight = true;
  uint8_t Brightness = 255;
  uint8_t Contrast = 128;
  std::map<int, bool> Outputs;       // every output that was switched, and whether it is on
  std::map<int, int> Fans;           // every fan that was set, and its value
  std::vector<std::string> Problems; // the latest KeptProblems, oldest first
  long ProblemCount = 0;
};

// A blank screen of `rows` by `columns` (each within 1 and its Max...), cursor home,
// backlight on.
DisplayScreen MakeScreen(int rows, int columns);

// Parses a geometry such as "4x20" (rows, then columns).
bool ParseGeometry(const std::string& text, int& rows, int& columns);

// Carries out one decoded event. Text is written at the cursor, which moves on to the right,
// to the start of the next row after the last column, and back to the top after the last row.
// The position command takes the column first, then the row, both counted from 1; a position
// off the screen and a slot above 7 are ignored and recorded, as are unknown and cut-short
// commands.
void ApplyEvent(DisplayScreen& screen, const DecodedEvent& event);

// The character code at row `row`, column `column` (both from 0).
uint8_t CellAt(const DisplayScreen& screen, int row, int column);

// The dot rows that a cell with `code` shows: a custom slot for codes 0 to 7, else the font.
void CellDots(const DisplayScreen& screen, uint8_t code, uint8_t rows[GlyphRows]);

} // namespace emulator
