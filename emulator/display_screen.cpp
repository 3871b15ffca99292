/*
 * Keeps what one display shows in a DisplayScreen value: MakeScreen sets up a blank one,
 * ApplyEvent changes it by one decoded event at a time, and CellAt and CellDots read it back for
 * drawing. Text goes into the cell at the cursor, commands move the cursor or change a slot or
 * setting, and what cannot be carried out is recorded as a problem. Writer and reader share the
 * index row * Columns + column, so Rows, Columns and the size of Cells have to stay in step.
 */
#include "emulator/display_screen.h"

#include <cstdio>
#include <cstdlib>

namespace emulator {

namespace {

const uint8_t DotMask = 0x1F;

std::string CommandText(uint8_t command, const std::vector<uint8_t>& parameters) {
  char part[8];
  std::snprintf(part, sizeof part, "FE %02X", command);
  std::string text = part;
  for (uint8_t b : parameters) {
    std::snprintf(part, sizeof part, " %02X", b);
    text += part;
  }
  return text;
}

// ProblemCount goes on growing while Problems stays at four entries, so a caller that wants to
// notice a new problem has to compare the count, not the list's size.
void RecordProblem(DisplayScreen& screen, const std::string& problem) {
  ++screen.ProblemCount;
  screen.Problems.push_back(problem);
  if (screen.Problems.size() > KeptProblems)
    screen.Problems.erase(screen.Problems.begin());
}

// Cells is indexed without a range check, so the cursor must be on the screen here; the wrap below
// and the check in SetPosition keep it there. On a 4x20 screen, row 3, column 19 is cell 79, and
// the cursor then returns to row 0, column 0.
void WriteCode(DisplayScreen& screen, uint8_t code) {
  screen.Cells[static_cast<size_t>(screen.CursorRow * screen.Columns + screen.CursorColumn)] = code;
  if (++screen.CursorColumn == screen.Columns) {
    screen.CursorColumn = 0;
    screen.CursorRow = (screen.CursorRow + 1) % screen.Rows;
  }
}

// The parameters are indexed directly, so a Command event must carry its full set; cut-short
// commands arrive as Truncated events and do not come here.
void RunCommand(DisplayScreen& screen, const DecodedEvent& event) {
  const std::vector<uint8_t>& p = event.Bytes;
  switch (event.Command) {
  case SetPosition:
    // Both coordinates are checked before either is stored, so a refused position leaves the
    // cursor where it was. On a 4x20 screen, 20 and 4 give column 19, row 3, while 21 and 1 are
    // refused.
    if (p[0] < 1 || p[0] > screen.Columns || p[1] < 1 || p[1] > screen.Rows) {
      RecordProblem(screen, CommandText(event.Command, p) + " ignored: off the screen");
      return;
    }
    screen.CursorColumn = p[0] - 1;
    screen.CursorRow = p[1] - 1;
    return;
  case SetBrightness:
    screen.Brightness = p[0];
    return;
  case SetContrast:
    screen.Contrast = p[0];
    return;
  case BacklightOn:
    screen.Backlight = true;
    return;
  case BacklightOff:
    screen.Backlight = false;
    return;
  case DefineCustomChar:
    if (p[0] >= CustomSlots) {
      RecordProblem(screen, CommandText(event.Command, p) + " ignored: no such slot");
      return;
    }
    // The slot number is p[0], so row 0 of the pattern is p[1]. The mask drops the three bits that
    // have no dot: 0xFF is kept as 0x1F.
    for (int row = 0; row < GlyphRows; ++row)
      screen.Slots[p[0]][static_cast<size_t>(row)] = p[static_cast<size_t>(row) + 1] & DotMask;
    return;
  case OutputOn:
  case OutputOff:
    screen.Outputs[p[0]] = event.Command == OutputOn;
    return;
  case SetFan:
    screen.Fans[p[0]] = p[1];
    return;
  default: // the ID query: answered by the device, nothing to show
    return;
  }
}

} // namespace

DisplayScreen MakeScreen(int rows, int columns) {
  DisplayScreen screen;
  screen.Rows = rows;
  screen.Columns = columns;
  screen.Cells.assign(static_cast<size_t>(rows * columns), ' ');
  return screen;
}

bool ParseGeometry(const std::string& text, int& rows, int& columns) {
  size_t x = text.find('x');
  // Exactly one x with digits on both sides passes, and the length limit keeps the numbers small
  // enough for atoi. The outputs are written before the range check, so "0x20" sets them and still
  // returns false.
  if (x == std::string::npos || x == 0 || x + 1 == text.size() ||
      text.find_first_not_of("0123456789x") != std::string::npos ||
      text.find('x', x + 1) != std::string::npos || text.size() > 8)
    return false;
  rows = std::atoi(text.substr(0, x).c_str());
  columns = std::atoi(text.substr(x + 1).c_str());
  return rows >= 1 && rows <= MaxScreenRows && columns >= 1 && columns <= MaxScreenColumns;
}

void ApplyEvent(DisplayScreen& screen, const DecodedEvent& event) {
  switch (event.Kind) {
  case EventKind::Text:
    WriteCode(screen, event.Bytes[0]);
    return;
  case EventKind::Command:
    RunCommand(screen, event);
    return;
  case EventKind::Unknown:
    RecordProblem(screen, CommandText(event.Command, {}) + " unknown");
    return;
  case EventKind::Truncated:
    // A cut-short prefix alone has no command byte yet.
    RecordProblem(screen, (event.Command == 0 && event.Bytes.empty()
                               ? std::string("FE")
                               : CommandText(event.Command, event.Bytes)) +
                              " cut short");
    return;
  }
}

uint8_t CellAt(const DisplayScreen& screen, int row, int column) {
  return screen.Cells[static_cast<size_t>(row * screen.Columns + column)];
}

void CellDots(const DisplayScreen& screen, uint8_t code, uint8_t rows[GlyphRows]) {
  // Slots are looked up at drawing time, so redefining one changes the cells that already hold its
  // code.
  if (code < CustomSlots) {
    for (int row = 0; row < GlyphRows; ++row)
      rows[row] = screen.Slots[code][static_cast<size_t>(row)];
    return;
  }
  FontGlyph(code, rows);
}

} // namespace emulator
