// The emulated display's text rendering, its picture and the PNG file of it.
#include <gtest/gtest.h>

#include <png.h>

#include <cstdio>
#include <set>

#include "tests/unit/screen_feed.h"
#include "emulator/screen_picture.h"
#include "emulator/screen_text.h"

namespace {

using namespace emulator;

// Slot `slot` with its `columns` leftmost dot columns lit in every row.
std::vector<uint8_t> DefineBar(uint8_t slot, int columns) {
  // With 2 columns, 0x1F >> 2 is 0x07, and clearing those bits in 0x1F leaves 0x18, the two
  // leftmost of five dots. With 5 columns the row is 0x1F.
  uint8_t row = static_cast<uint8_t>(0x1F & ~(0x1F >> columns));
  return {0xFE, 0x4E, slot, row, row, row, row, row, row, row, row};
}

// Two codes with the same dots could not be told apart in a picture, so the set must accept each
// glyph as new. Space is the one code whose glyph may be blank, and it must be.
TEST(Font, EveryPrintableCodeHasItsOwnGlyphOfFiveDots) {
  std::set<std::vector<uint8_t>> seen;
  for (int code = 0x20; code <= 0x7E; ++code) {
    uint8_t rows[GlyphRows];
    ASSERT_TRUE(FontGlyph(static_cast<uint8_t>(code), rows)) << code;
    std::vector<uint8_t> glyph(rows, rows + GlyphRows);
    for (uint8_t row : glyph)
      EXPECT_EQ(row & ~0x1F, 0) << code;
    EXPECT_TRUE(seen.insert(glyph).second) << "glyph of " << char(code) << " repeats another";
    bool blank = glyph == std::vector<uint8_t>(GlyphRows, 0);
    EXPECT_EQ(blank, code == ' ') << code;
  }
  uint8_t rows[GlyphRows];
  // Codes just outside the printable range and at both ends of the byte have no glyph in the font.
  for (int code : {0x00, 0x08, 0x1F, 0x7F, 0xFF})
    EXPECT_FALSE(FontGlyph(static_cast<uint8_t>(code), rows)) << code;
  // A few glyphs by their dots: the middle stroke of H, the bar of T, the tail of g.
  FontGlyph('H', rows);
  EXPECT_EQ(rows[3], 0x1F);
  EXPECT_EQ(rows[0], 0x11);
  FontGlyph('T', rows);
  EXPECT_EQ(rows[0], 0x1F);
  EXPECT_EQ(rows[6], 0x04);
  FontGlyph('g', rows);
  EXPECT_NE(rows[7], 0);
}

TEST(ScreenText, FramesTheScreenAndAddsTheStateAndProblemLines) {
  DisplayScreen screen = MakeScreen(2, 6);
  std::vector<uint8_t> bytes = DefineBar(0, 5);
  // Slots 1 to 4 get as many lit columns as their number, and slot 0 above has all five. The text
  // shows them as shades: one column light, two medium, three dark, four or five a full block.
  for (uint8_t slot = 1; slot < 5; ++slot) {
    std::vector<uint8_t> bar = DefineBar(slot, slot);
    bytes.insert(bytes.end(), bar.begin(), bar.end());
  }
  // 0x80 comes out as a hollow square. The position command then goes to column 1 of row 2, where
  // the codes 0 to 5 show the slots.
  bytes.insert(bytes.end(), {'H', 'i', '!', 0x80, 0xFE, 0x47, 1, 2, 0, 1, 2, 3, 4, 5});
  // Backlight off, output 2 on, fan 1 at 99, and an unknown command for the problem line.
  bytes.insert(bytes.end(), {0xFE, 0x46, 0xFE, 0x57, 2, 0xFE, 0xC0, 1, 99, 0xFE, 0x01});
  Feed(screen, bytes);
  // Nothing fed sets brightness or contrast, so 255 and 128 are what the screen starts with.
  EXPECT_EQ(RenderScreenText(screen), "+------+\n"
                                      "|Hi!\u25A1  |\n"
                                      "|\u2588\u2591\u2592\u2593\u2588 |\n"
                                      "+------+\n"
                                      "backlight off, brightness 255, contrast 128, outputs "
                                      "2=on, fans 1=99\n"
                                      "1 command(s) not carried out; latest: [FE 01 unknown]\n");
  // Slot 5 was never defined: blank.
  EXPECT_EQ(CellText(screen, 5), " ");
}

TEST(ScreenPicture, DrawsEachCellsDotsInTheColoursOfTheBacklight) {
  DisplayScreen screen = MakeScreen(2, 3);
  Feed(screen, DefineBar(7, 2));
  // Positions count from 1, column first: 3, 2 is the cell {1, 2} in the list below, which counts
  // from 0.
  Feed(screen, {'A', 0xFE, 0x47, 3, 2, 7});
  // The same screen is drawn twice with just the backlight changed, so the dots stay and the
  // palette differs.
  for (bool backlight : {true, false}) {
    Feed(screen,
         backlight ? std::vector<uint8_t>{0xFE, 0x42, 0x00} : std::vector<uint8_t>{0xFE, 0x46});
    Picture picture = RenderPicture(screen);
    int width, height;
    PictureSize(2, 3, width, height);
    ASSERT_EQ(picture.Width, width);
    ASSERT_EQ(picture.Height, height);
    ASSERT_EQ(picture.Rgb.size(), static_cast<size_t>(width * height * 3));
    Palette palette = PaletteFor(backlight);
    // One cell from the font, one from a defined slot, and one that was never written and must
    // look like a space.
    struct Cell {
      int Row, Column;
      uint8_t Code;
    } cells[] = {{0, 0, 'A'}, {1, 2, 7}, {1, 0, ' '}};
    for (const Cell& cell : cells) {
      uint8_t dots[GlyphRows];
      CellDots(screen, cell.Code, dots);
      for (int dotRow = 0; dotRow < GlyphRows; ++dotRow) {
        for (int dotColumn = 0; dotColumn < GlyphColumns; ++dotColumn) {
          // The leftmost dot is the highest of the GlyphColumns bits. The shift binds tighter than
          // the &, so this takes one bit.
          bool lit = dots[dotRow] >> (GlyphColumns - 1 - dotColumn) & 1;
          int x, y;
          DotOrigin(cell.Row, cell.Column, dotRow, dotColumn, x, y);
          Rgb expected = lit ? palette.DotOn : palette.DotOff;
          EXPECT_TRUE(PixelAt(picture, x, y) == expected);
          // The first and last pixel of the dot have its colour, and the pixel just right of it
          // belongs to the gap, also after a cell's last column.
          EXPECT_TRUE(PixelAt(picture, x + DotPixels - 1, y + DotPixels - 1) == expected);
          EXPECT_TRUE(PixelAt(picture, x + DotPixels, y) == palette.Glass);
        }
      }
    }
  }
  // Lit and dark differ in every part of the glass: glass, unlit and lit dots.
  Palette lit = PaletteFor(true), dark = PaletteFor(false);
  EXPECT_FALSE(lit.Glass == dark.Glass);
  EXPECT_FALSE(lit.DotOff == dark.DotOff);
  EXPECT_FALSE(lit.DotOn == dark.DotOn);
}

TEST(ScreenPicture, WritesAPngThatReadsBackPixelForPixel) {
  DisplayScreen screen = MakeScreen(4, 20);
  Feed(screen, {'K', 'o', 'r', 'v', 'a', 'n', 'e'});
  Picture picture = RenderPicture(screen);
  // Fixed numbers notice a change of the geometry, which the comparison with PictureSize in the
  // test above would follow.
  EXPECT_EQ(picture.Width, 515);
  EXPECT_EQ(picture.Height, 185);
  std::string path = ::testing::TempDir() + "screen_render_test.png";
  std::string error;
  ASSERT_TRUE(WritePng(picture, path, error)) << error;

  png_image image{};
  // libpng's simplified reader requires the version to be set and the rest zeroed before the first
  // call.
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << image.message;
  // Set between the two read calls: it makes libpng deliver three bytes per pixel, as in
  // picture.Rgb, and PNG_IMAGE_SIZE below depends on it.
  image.format = PNG_FORMAT_RGB;
  EXPECT_EQ(image.width, 515u);
  EXPECT_EQ(image.height, 185u);
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means rows without padding, so the buffers can be compared as a whole.
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) << image.message;
  EXPECT_TRUE(pixels == picture.Rgb);
  std::remove(path.c_str());

  // A failed write has to name the path in its error text.
  EXPECT_FALSE(WritePng(picture, "/nonexistent-dir/x.png", error));
  EXPECT_NE(error.find("/nonexistent-dir/x.png"), std::string::npos);
}

} // namespace
