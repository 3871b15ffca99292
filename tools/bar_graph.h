// A horizontal bar graph drawn with custom characters: custom character k (1 to 5) has its k
// leftmost dot columns lit, so that one cell shows 0 to 5 steps of the bar.
#pragma once
#include <stdint.h>

enum { BarStepsPerCell = 5, BarGlyphs = 5 };

// The eight dot rows of custom character `k` (1 to BarGlyphs).
void BarGlyphRows(int k, uint8_t rows[8]);

// Writes the text of a bar `cells` wide, filled to `steps` (0 to cells * BarStepsPerCell), into
// `text` (cells + 1 bytes). `codes[k - 1]` is the host's character code of custom character k;
// empty cells are spaces.
void FormatBar(int steps, int cells, const uint8_t codes[BarGlyphs], char* text);
