// The emulated display's screen model on its own: bytes in, as the driver sends them, through
// the decoder into the screen.
#include <gtest/gtest.h>

#include "tests/native/screen_feed.h"
#include "emulator/display_screen.h"
#include "emulator/screen_text.h"

namespace {

using namespace emulator;
using Bytes = std::vector<uint8_t>;

Bytes Text(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

// Gives the codes held in the cells, not their dots, so a custom character would appear here as
// its slot number, 0 to 7.
std::string Row(const DisplayScreen& screen, int row) {
  std::string text;
  for (int column = 0; column < screen.Columns; ++column)
    text += static_cast<char>(CellAt(screen, row, column));
  return text;
}

TEST(DisplayScreen, StartsBlankWithTheCursorHome) {
  DisplayScreen screen = MakeScreen(4, 20);
  for (int row = 0; row < 4; ++row)
    EXPECT_EQ(Row(screen, row), std::string(20, ' '));
  Feed(screen, Text("Hi"));
  EXPECT_EQ(Row(screen, 0), "Hi" + std::string(18, ' '));
}

// The pairs 5,2 and 2,5 tell the order of the parameters apart: column 5, row 2 is cell row 1,
// column 4, while the other is cell row 4, column 1. Five rows are needed for both to fit on the
// screen.
TEST(DisplayScreen, PositionCountsFromOneColumnFirst) {
  struct Case {
    uint8_t Column, Row;
    int CellRow, CellColumn;
  } cases[] = {{1, 1, 0, 0}, {5, 2, 1, 4}, {2, 5, 4, 1}, {20, 4, 3, 19}, {20, 5, 4, 19}};
  for (const Case& c : cases) {
    DisplayScreen screen = MakeScreen(5, 20);
    Feed(screen, {0xFE, 0x47, c.Column, c.Row, 'X', 'Y'});
    EXPECT_EQ(CellAt(screen, c.CellRow, c.CellColumn), 'X') << int(c.Column) << "," << int(c.Row);
    EXPECT_EQ(screen.ProblemCount, 0);
  }
}

TEST(DisplayScreen, TextWrapsToTheNextRowAndFromTheLastRowToTheTop) {
  DisplayScreen screen = MakeScreen(2, 3);
  // Five letters leave the cursor on the last cell of row 1. Then "f" fills that cell, and "g" and
  // "h" overwrite "ab" at the top, while "c" stays.
  Feed(screen, Text("abcde"));
  EXPECT_EQ(Row(screen, 0), "abc");
  EXPECT_EQ(Row(screen, 1), "de ");
  Feed(screen, Text("fgh"));
  EXPECT_EQ(Row(screen, 0), "ghc");
  EXPECT_EQ(Row(screen, 1), "def");
  // A position, then text that runs over the end of the row.
  Feed(screen, {0xFE, 0x47, 3, 1, 'X', 'Y'});
  // Column 3 is the last of the row, so "X" lands there and "Y" goes on at the start of the next
  // row.
  EXPECT_EQ(Row(screen, 0), "ghX");
  EXPECT_EQ(Row(screen, 1), "Yef");
}

TEST(DisplayScreen, CodesZeroToSevenShowTheCustomSlots) {
  DisplayScreen screen = MakeScreen(1, 9);
  for (uint8_t slot = 0; slot < 8; ++slot) {
    // Only the low five bits of each row are dots.
    Bytes define = {0xFE, 0x4E, slot};
    // The top three bits are set on purpose and must not come back: slot 5, row 3 sends 0xE8 and
    // has to read as 0x08.
    for (uint8_t row = 0; row < 8; ++row)
      define.push_back(static_cast<uint8_t>(0xE0 | ((slot + row) & 0x1F)));
    Feed(screen, define);
  }
  // Sent without a command prefix, the codes are plain text and fill the nine cells in order.
  Feed(screen, {0, 1, 2, 3, 4, 5, 6, 7, 8});
  for (uint8_t slot = 0; slot < 8; ++slot) {
    EXPECT_EQ(CellAt(screen, 0, slot), slot);
    uint8_t dots[GlyphRows];
    CellDots(screen, slot, dots);
    for (uint8_t row = 0; row < 8; ++row)
      EXPECT_EQ(dots[row], (slot + row) & 0x1F) << "slot " << int(slot) << " row " << int(row);
  }
  // Code 8 is no slot: it has no glyph of its own, like any code below the printable range.
  uint8_t dots[GlyphRows], box[GlyphRows];
  // FontGlyph returns false for a code without a glyph but still fills in the dots, and CellDots
  // has to give the same ones.
  CellDots(screen, 8, dots);
  EXPECT_FALSE(FontGlyph(8, box));
  EXPECT_EQ(Bytes(dots, dots + 8), Bytes(box, box + 8));

  // Redefining a slot changes the cells that show it.
  Feed(screen, {0xFE, 0x4E, 0x03, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F});
  // The cell was not written again: it holds only the slot number, and the dots are looked up when
  // asked for.
  CellDots(screen, CellAt(screen, 0, 3), dots);
  EXPECT_EQ(Bytes(dots, dots + 8), Bytes(8, 0x1F));
}

// Outputs and fans are listed only once a command has set them, in order of number and not of
// arrival: 3 then 1 gives "1=on 3=on". Switching an output off keeps it in the list as "off", and
// a repeated fan setting replaces the earlier one, so C8 then 10 leaves 16.
TEST(DisplayScreen, KeepsTheStateThatEachCommandSets) {
  struct Case {
    Bytes Sent;
    const char* State;
  } cases[] = {
      {{}, "backlight on, brightness 255, contrast 128, outputs none, fans none"},
      {{0xFE, 0x46}, "backlight off, brightness 255, contrast 128, outputs none, fans none"},
      {{0xFE, 0x46, 0xFE, 0x42, 0x00},
       "backlight on, brightness 255, contrast 128, outputs none, fans none"},
      {{0xFE, 0x98, 0x40}, "backlight on, brightness 64, contrast 128, outputs none, fans none"},
      {{0xFE, 0x50, 0x00}, "backlight on, brightness 255, contrast 0, outputs none, fans none"},
      {{0xFE, 0x57, 0x03, 0xFE, 0x57, 0x01},
       "backlight on, brightness 255, contrast 128, outputs 1=on 3=on, fans none"},
      {{0xFE, 0x57, 0x03, 0xFE, 0x56, 0x03},
       "backlight on, brightness 255, contrast 128, outputs 3=off, fans none"},
      {{0xFE, 0xC0, 0x02, 0xC8, 0xFE, 0xC0, 0x01, 0x00, 0xFE, 0xC0, 0x02, 0x10},
       "backlight on, brightness 255, contrast 128, outputs none, fans 1=0 2=16"},
      {{0xFE, 0x35}, "backlight on, brightness 255, contrast 128, outputs none, fans none"},
  };
  // Each case starts from a new screen, so the values a command does not touch must show their
  // defaults.
  for (const Case& c : cases) {
    DisplayScreen screen = MakeScreen(2, 16);
    Feed(screen, c.Sent);
    EXPECT_EQ(DescribeState(screen), c.State);
    EXPECT_EQ(screen.ProblemCount, 0);
    EXPECT_EQ(Row(screen, 0), std::string(16, ' ')) << "state commands write no text";
  }
}

// The screen is 4x20, so column 0x15 (21) and row 5 are just past its edges, and slot 8 is just
// past the last one. Text sent before and after each bad command must come out as "abc", which
// shows that the cursor did not move and that no parameter was printed.
TEST(DisplayScreen, RecordsWhatItCannotCarryOutAndGoesOn) {
  struct Case {
    Bytes Sent;
    const char* Problem;
  } cases[] = {
      {{0xFE, 0x01}, "FE 01 unknown"},
      {{0xFE}, "FE cut short"},
      {{0xFE, 0x47}, "FE 47 cut short"},
      {{0xFE, 0x4E, 0x00, 0x1F}, "FE 4E 00 1F cut short"},
      {{0xFE, 0x47, 0x00, 0x01}, "FE 47 00 01 ignored: off the screen"},
      {{0xFE, 0x47, 0x15, 0x01}, "FE 47 15 01 ignored: off the screen"},
      {{0xFE, 0x47, 0x01, 0x05}, "FE 47 01 05 ignored: off the screen"},
      {{0xFE, 0x4E, 0x08, 1, 2, 3, 4, 5, 6, 7, 8},
       "FE 4E 08 01 02 03 04 05 06 07 08 ignored: "
       "no such slot"},
  };
  for (const Case& c : cases) {
    DisplayScreen screen = MakeScreen(4, 20);
    Feed(screen, Text("ab"));
    Feed(screen, c.Sent);
    // This is fed separately, so a command cut short has to end with its own feed; otherwise "c"
    // would be taken as its next byte.
    Feed(screen, Text("c"));
    EXPECT_EQ(screen.ProblemCount, 1);
    ASSERT_EQ(screen.Problems.size(), 1u);
    EXPECT_EQ(screen.Problems[0], c.Problem);
    EXPECT_EQ(Row(screen, 0).substr(0, 3), "abc") << c.Problem;
    // The define command that was cut short names slot 0, and the one row it brought must not be
    // stored.
    EXPECT_EQ(screen.Slots[0], SlotPattern{}) << c.Problem;
  }

  // All are counted; the latest few are kept for showing.
  DisplayScreen screen = MakeScreen(4, 20);
  // Six problems are counted but only four texts kept, so the oldest two, FE 01 and FE 02, drop
  // out.
  Feed(screen, {0xFE, 0x01, 0xFE, 0x02, 0xFE, 0x03, 0xFE, 0x04, 0xFE, 0x05, 0xFE, 0x06});
  EXPECT_EQ(screen.ProblemCount, 6);
  EXPECT_EQ(screen.Problems, (std::vector<std::string>{"FE 03 unknown", "FE 04 unknown",
                                                       "FE 05 unknown", "FE 06 unknown"}));
}

// The largest size accepted is 16x80; one more row or column is refused, as are zero, a sign, a
// missing number and anything after the second number.
TEST(DisplayScreen, GeometryIsRowsByColumns) {
  struct Case {
    const char* Text;
    bool Valid;
    int Rows, Columns;
  } cases[] = {{"4x20", true, 4, 20}, {"2x16", true, 2, 16}, {"16x80", true, 16, 80},
               {"0x20", false, 0, 0}, {"4x81", false, 0, 0}, {"17x20", false, 0, 0},
               {"4x", false, 0, 0},   {"x20", false, 0, 0},  {"4x20x1", false, 0, 0},
               {"4*20", false, 0, 0}, {"-4x20", false, 0, 0}};
  for (const Case& c : cases) {
    int rows = 0, columns = 0;
    ASSERT_EQ(ParseGeometry(c.Text, rows, columns), c.Valid) << c.Text;
    // The two numbers are compared only for an accepted text; what a refused one leaves in them is
    // not checked.
    if (c.Valid) {
      EXPECT_EQ(rows, c.Rows);
      EXPECT_EQ(columns, c.Columns);
    }
  }
}

} // namespace
