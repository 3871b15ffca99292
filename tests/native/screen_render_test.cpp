// The emulated display's text rendering, its picture and the PNG file of it.
#include <gtest/gtest.h>

#include <png.h>

#include <cstdio>
#include <set>

#include "tests/native/screen_feed.h"
#include "emulator/screen_picture.h"
#include "emulator/screen_text.h"

namespace {

using namespace emulator;

// Slot `slot` with its `columns` leftmost dot columns lit in every row.
std::vector<uint8_t> DefineBar(uint8_t slot, int columns) {
  uint8_t row = static_cast<uint8_t>(0x1F & ~(0x1F >> columns));
  return {0xFE, 0x4E, slot, row, row, row, row, row, row, row, row};
}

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
  for (uint8_t slot = 1; slot < 5; ++slot) {
    std::vector<uint8_t> bar = DefineBar(slot, slot);
    bytes.insert(bytes.end(), bar.begin(), bar.end());
  }
  bytes.insert(bytes.end(), {'H', 'i', '!', 0x80, 0xFE, 0x47, 1, 2, 0, 1, 2, 3, 4, 5});
  bytes.insert(bytes.end(), {0xFE, 0x46, 0xFE, 0x57, 2, 0xFE, 0xC0, 1, 99, 0xFE, 0x01});
  Feed(screen, bytes);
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

TEST(ScreenPicture, DrawsEachDotAtItsPixelsInTheColoursOfTheBacklight) {
  // 'H' in the top-left cell (top row 10001, fourth row 11111) and slot 7 with its two left
  // dot columns lit in the bottom-right cell of a 2 x 3 screen.
  DisplayScreen screen = MakeScreen(2, 3);
  Feed(screen, DefineBar(7, 2));
  Feed(screen, {'H', 0xFE, 0x47, 3, 2, 7});
  // The layout: an 8-pixel bezel and 12 pixels of padding, cells 24 pixels apart across and 38
  // down, each dot a square of 3 pixels, 4 pixels from the next.
  enum Part { Bezel, Glass, Off, On };
  struct Pixel {
    int X, Y;
    Part Expected;
    const char* What;
  };
  const Pixel pixels[] = {
      {0, 0, Bezel, "top-left corner"},
      {7, 50, Bezel, "inner edge of the bezel"},
      {8, 8, Glass, "corner of the glass"},
      {19, 20, Glass, "left of the first dot"},
      {20, 20, On, "H: first pixel of its top-left dot"},
      {22, 22, On, "H: last pixel of its top-left dot"},
      {23, 20, Glass, "H: between two dots"},
      {24, 20, Off, "H: second dot of its top row"},
      {36, 20, On, "H: top-right dot"},
      {38, 22, On, "H: last pixel of its top-right dot"},
      {24, 32, On, "H: second dot of its fourth row"},
      {44, 20, Off, "blank cell beside it"},
      {68, 58, On, "slot 7: top-left dot"},
      {74, 88, On, "slot 7: last pixel of its bottom row's second dot"},
      {76, 58, Off, "slot 7: third dot"},
      {100, 100, Bezel, "bezel past the last cell"},
      {106, 108, Bezel, "bottom-right corner"},
  };
  for (bool backlight : {true, false}) {
    SCOPED_TRACE(backlight ? "backlight on" : "backlight off");
    Feed(screen,
         backlight ? std::vector<uint8_t>{0xFE, 0x42, 0x00} : std::vector<uint8_t>{0xFE, 0x46});
    Picture picture = RenderPicture(screen);
    ASSERT_EQ(picture.Width, 107);
    ASSERT_EQ(picture.Height, 109);
    ASSERT_EQ(picture.Rgb.size(), 107u * 109u * 3u);
    Palette palette = PaletteFor(backlight);
    const Rgb colours[] = {{28, 28, 30}, palette.Glass, palette.DotOff, palette.DotOn};
    for (const Pixel& pixel : pixels)
      EXPECT_TRUE(PixelAt(picture, pixel.X, pixel.Y) == colours[pixel.Expected]) << pixel.What;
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
  EXPECT_EQ(picture.Width, 515);
  EXPECT_EQ(picture.Height, 185);
  std::string path = ::testing::TempDir() + "screen_render_test.png";
  std::string error;
  ASSERT_TRUE(WritePng(picture, path, error)) << error;

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << image.message;
  image.format = PNG_FORMAT_RGB;
  EXPECT_EQ(image.width, 515u);
  EXPECT_EQ(image.height, 185u);
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) << image.message;
  EXPECT_TRUE(pixels == picture.Rgb);
  std::remove(path.c_str());

  EXPECT_FALSE(WritePng(picture, "/nonexistent-dir/x.png", error));
  EXPECT_NE(error.find("/nonexistent-dir/x.png"), std::string::npos);
}

} // namespace
