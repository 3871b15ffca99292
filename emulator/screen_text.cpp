/*
 * Builds the terminal text in one pass over a screen it only reads. RenderScreenText draws the
 * frame and asks CellText for each cell, which counts a custom character's dots through LitDots;
 * DescribeState supplies the line below.
 */
#include "emulator/screen_text.h"

namespace emulator {

namespace {

// Bits from GlyphColumns upward are ignored, so stray high bits in a row cannot push the shade
// index past its table.
int LitDots(const SlotPattern& pattern) {
  int lit = 0;
  for (uint8_t row : pattern) {
    for (int bit = 0; bit < GlyphColumns; ++bit)
      lit += row >> bit & 1;
  }
  return lit;
}

} // namespace

std::string DescribeState(const DisplayScreen& screen) {
  std::string text = std::string("backlight ") + (screen.Backlight ? "on" : "off") +
                     ", brightness " + std::to_string(screen.Brightness) + ", contrast " +
                     std::to_string(screen.Contrast) + ", outputs";
  if (screen.Outputs.empty())
    text += " none";
  for (const auto& [output, on] : screen.Outputs)
    text += " " + std::to_string(output) + (on ? "=on" : "=off");
  text += ", fans";
  if (screen.Fans.empty())
    text += " none";
  for (const auto& [fan, value] : screen.Fans)
    text += " " + std::to_string(fan) + "=" + std::to_string(value);
  return text;
}

std::string CellText(const DisplayScreen& screen, uint8_t code) {
  static const char* const Shades[] = {" ", "\u2591", "\u2592", "\u2593", "\u2588"};
  if (code < CustomSlots) {
    const int allDots = GlyphColumns * GlyphRows;
    int lit = LitDots(screen.Slots[code]);
    // Rounds up, so a single lit dot already shows: with 40 dots, 0 gives blank, 1 to 10 light, 11
    // to 20 medium, 21 to 30 dark, 31 or more full.
    return Shades[(lit * 4 + allDots - 1) / allDots];
  }
  if (code >= 0x20 && code <= 0x7E)
    return std::string(1, static_cast<char>(code));
  return "\u25A1";
}

std::string RenderScreenText(const DisplayScreen& screen) {
  std::string edge = "+" + std::string(static_cast<size_t>(screen.Columns), '-') + "+\n";
  std::string text = edge;
  for (int row = 0; row < screen.Rows; ++row) {
    text += "|";
    for (int column = 0; column < screen.Columns; ++column)
      text += CellText(screen, CellAt(screen, row, column));
    text += "|\n";
  }
  text += edge + DescribeState(screen) + "\n";
  // The number printed is ProblemCount, not the length of Problems.
  if (screen.ProblemCount > 0) {
    text += std::to_string(screen.ProblemCount) + " command(s) not carried out; latest:";
    for (const std::string& problem : screen.Problems)
      text += " [" + problem + "]";
    text += "\n";
  }
  return text;
}

} // namespace emulator
