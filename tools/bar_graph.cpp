/*
 * Turns a step count into text: 37 steps in 12 cells give seven full cells, codes[1] for the
 * remaining 2, and four spaces.
 */
#include "tools/bar_graph.h"

void BarGlyphRows(int k, uint8_t rows[8]) {
  // For k = 2, 0x1F >> 2 is 0x07, and its complement within five bits is 0x18, the two leftmost
  // dots.
  uint8_t row = static_cast<uint8_t>(0x1F & ~(0x1F >> k));
  for (int i = 0; i < 8; ++i)
    rows[i] = row;
}

void FormatBar(int steps, int cells, const uint8_t codes[BarGlyphs], char* text) {
  for (int cell = 0; cell < cells; ++cell) {
    int filled = steps - cell * BarStepsPerCell;
    if (filled <= 0)
      text[cell] = ' ';
    else
      text[cell] =
          static_cast<char>(codes[(filled < BarStepsPerCell ? filled : BarStepsPerCell) - 1]);
  }
  text[cells] = '\0';
}
