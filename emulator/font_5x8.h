// The display's built-in character set: a 5x8 dot glyph for every printable ASCII code.
#pragma once
#include <cstdint>

namespace emulator {

enum { GlyphColumns = 5, GlyphRows = 8 };

// Fills `rows` with the glyph of `code`, one byte per dot row from the top, the leftmost dot in
// bit 4. Codes outside the printable range 0x20..0x7E have no glyph and get a hollow box.
// Returns false for those.
bool FontGlyph(uint8_t code, uint8_t rows[GlyphRows]);

} // namespace emulator
