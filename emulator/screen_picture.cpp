/*
 * Draws a DisplayScreen into an RGB buffer and saves such a buffer as a PNG through libpng.
 * RenderPicture paints from back to front: bezel, glass, then the dots of each cell, lit or unlit.
 * PictureSize and DotOrigin rest on the same layout constants, which keeps the dots inside the
 * glass, so a change to the layout has to reach both.
 */
#include "emulator/screen_picture.h"

#include <png.h>

namespace emulator {

namespace {

// Layout, in pixels: a bezel round the glass, padding inside it, then the cells.
enum {
  Bezel = 8,
  Padding = 12,
  DotPitch = DotPixels + 1,
  // The pitch counts one pixel of gap after each dot; the last dot needs none, hence the -1.
  CellWidth = GlyphColumns * DotPitch - 1,
  CellHeight = GlyphRows * DotPitch - 1,
  CellGapX = 5,
  CellGapY = 7,
};

const Rgb BezelColour = {28, 28, 30};

// Does not clip, so the rectangle has to lie within the picture.
void Fill(Picture& picture, int x, int y, int width, int height, Rgb colour) {
  for (int row = y; row < y + height; ++row) {
    for (int column = x; column < x + width; ++column) {
      uint8_t* pixel = &picture.Rgb[static_cast<size_t>((row * picture.Width + column) * 3)];
      pixel[0] = colour.R;
      pixel[1] = colour.G;
      pixel[2] = colour.B;
    }
  }
}

} // namespace

Palette PaletteFor(bool backlight) {
  if (backlight)
    return {{38, 92, 214}, {48, 106, 230}, {232, 242, 255}};
  return {{14, 18, 26}, {19, 24, 34}, {64, 74, 92}};
}

void PictureSize(int rows, int columns, int& width, int& height) {
  // There is one gap fewer than there are cells. For 20 columns that makes 40 pixels of border, 20
  // cell widths and 19 gaps of 5, or 135 pixels plus the cells.
  width = 2 * (Bezel + Padding) + columns * (CellWidth + CellGapX) - CellGapX;
  height = 2 * (Bezel + Padding) + rows * (CellHeight + CellGapY) - CellGapY;
}

// The first dot of the top left cell is at 20, 20, just inside bezel and padding.
void DotOrigin(int row, int column, int dotRow, int dotColumn, int& x, int& y) {
  x = Bezel + Padding + column * (CellWidth + CellGapX) + dotColumn * DotPitch;
  y = Bezel + Padding + row * (CellHeight + CellGapY) + dotRow * DotPitch;
}

Picture RenderPicture(const DisplayScreen& screen) {
  Picture picture;
  PictureSize(screen.Rows, screen.Columns, picture.Width, picture.Height);
  picture.Rgb.resize(static_cast<size_t>(picture.Width * picture.Height * 3));
  Palette palette = PaletteFor(screen.Backlight);
  Fill(picture, 0, 0, picture.Width, picture.Height, BezelColour);
  Fill(picture, Bezel, Bezel, picture.Width - 2 * Bezel, picture.Height - 2 * Bezel, palette.Glass);
  for (int row = 0; row < screen.Rows; ++row) {
    for (int column = 0; column < screen.Columns; ++column) {
      uint8_t dots[GlyphRows];
      CellDots(screen, CellAt(screen, row, column), dots);
      for (int dotRow = 0; dotRow < GlyphRows; ++dotRow) {
        for (int dotColumn = 0; dotColumn < GlyphColumns; ++dotColumn) {
          // The leftmost dot is bit 4, so column 0 shifts by 4 and column 4 by 0: a row of 0x10
          // lights only the leftmost dot.
          bool lit = dots[dotRow] >> (GlyphColumns - 1 - dotColumn) & 1;
          int x, y;
          DotOrigin(row, column, dotRow, dotColumn, x, y);
          Fill(picture, x, y, DotPixels, DotPixels, lit ? palette.DotOn : palette.DotOff);
        }
      }
    }
  }
  return picture;
}

Rgb PixelAt(const Picture& picture, int x, int y) {
  const uint8_t* pixel = &picture.Rgb[static_cast<size_t>((y * picture.Width + x) * 3)];
  return {pixel[0], pixel[1], pixel[2]};
}

bool WritePng(const Picture& picture, const std::string& path, std::string& error) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(picture.Width);
  image.height = static_cast<png_uint_32>(picture.Height);
  image.format = PNG_FORMAT_RGB;
  // The second 0 is the row stride, which tells libpng that rows follow each other without
  // padding, as Fill lays them out. On failure libpng leaves its reason in image.message.
  if (!png_image_write_to_file(&image, path.c_str(), 0, picture.Rgb.data(), 0, nullptr)) {
    error = std::string("cannot write ") + path + ": " + image.message;
    return false;
  }
  return true;
}

} // namespace emulator
