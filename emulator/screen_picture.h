// The emulated display as a picture: each cell drawn as its 5x8 dots on the glass, lit blue
// with white dots while the backlight is on, near black with dim dots while it is off.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "emulator/display_screen.h"

namespace emulator {

struct Picture {
  int Width = 0;
  int Height = 0;
  std::vector<uint8_t> Rgb; // Width * Height pixels, three bytes each, row by row
};

struct Rgb {
  uint8_t R, G, B;
  bool operator==(const Rgb& other) const { return R == other.R && G == other.G && B == other.B; }
};

// The colours of glass, unlit and lit dots for a backlight that is on or off.
struct Palette {
  Rgb Glass, DotOff, DotOn;
};
Palette PaletteFor(bool backlight);

// Pixel size of the picture of a screen of `rows` by `columns` cells.
void PictureSize(int rows, int columns, int& width, int& height);

// Where the top-left pixel of dot (`dotRow`, `dotColumn`) of cell (`row`, `column`) is drawn;
// each dot is a square of DotPixels.
enum { DotPixels = 3 };
void DotOrigin(int row, int column, int dotRow, int dotColumn, int& x, int& y);

Picture RenderPicture(const DisplayScreen& screen);

Rgb PixelAt(const Picture& picture, int x, int y);

// Writes `picture` as a PNG file. Returns false with `error` set when it cannot.
bool WritePng(const Picture& picture, const std::string& path, std::string& error);

} // namespace emulator
