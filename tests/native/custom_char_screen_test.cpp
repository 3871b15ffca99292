// The driver's numbering of custom characters against the emulated display's screen model: a
// native test only, since the emulator is a Linux program.
#include <gtest/gtest.h>

#include <vector>

#include "portable/commands.h"
#include "portable/custom_chars.h"
#include "tests/native/screen_feed.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(CustomChars, TheIndexInATextShowsTheCharacterDefinedUnderItsNumber) {
  // Each host number k = 1..8 gets its own pattern; the code CustomCharIndex(k), put in a text
  // and prepared, must show on the display the pattern that CustomChar(k) defined.
  emulator::DisplayScreen screen = emulator::MakeScreen(1, 8);
  uint8_t command[MaxCommandBytes];
  for (uint8_t k = 1; k <= 8; ++k) {
    const uint8_t rows[8] = {k, 0, k, 0, k, 0, k, 0};
    Feed(screen, Bytes(command, command + EncodeCustomChar(command, k, rows)));
  }
  for (uint8_t k = 1; k <= 8; ++k) {
    SCOPED_TRACE(int(k));
    char text[] = {'A', static_cast<char>(CustomCharIndex(k)), 'B', '\0'};
    size_t length = PrepareTextForDevice(text);
    ASSERT_EQ(length, 3u);
    Feed(screen, {0xFE, 0x47, 1, 1});
    Feed(screen, Bytes(text, text + length));
    EXPECT_EQ(emulator::CellAt(screen, 0, 1), k - 1) << "shown from slot k - 1";
    uint8_t dots[emulator::GlyphRows];
    emulator::CellDots(screen, emulator::CellAt(screen, 0, 1), dots);
    EXPECT_EQ(Bytes(dots, dots + 8), (Bytes{k, 0, k, 0, k, 0, k, 0}));
  }
}

} // namespace
