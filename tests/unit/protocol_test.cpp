/*
 * Checks the encoders, the custom character helpers and the key word of the protocol headers, with
 * the expected bytes written out beside each call. Encoded runs an encoder in a guarded buffer and
 * hands back what it built for the comparison.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "protocol/commands.h"
#include "protocol/custom_chars.h"
#include "protocol/keys.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A template, so that it also takes the lambdas below that capture rows, which could not become
// plain function pointers. The 0xEE bytes after MaxCommandBytes reveal an encoder that writes too
// far.
template <typename Encode> Bytes Encoded(Encode encode) {
  uint8_t buffer[MaxCommandBytes + 4];
  std::memset(buffer, 0xEE, sizeof buffer);
  size_t n = encode(buffer);
  EXPECT_LE(n, static_cast<size_t>(MaxCommandBytes));
  for (size_t i = MaxCommandBytes; i < sizeof buffer; ++i)
    EXPECT_EQ(buffer[i], 0xEE) << "written past the command buffer";
  return Bytes(buffer, buffer + n);
}

TEST(Commands, EncodeEachDisplayFunction) {
  const uint8_t rows[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(Encoded([](uint8_t* b) { return EncodeIdQuery(b); }), (Bytes{0xFE, 0x35}));
  EXPECT_EQ(Encoded([](uint8_t* b) { return EncodeSetPosition(b, 1, 2); }),
            (Bytes{0xFE, 0x47, 1, 2}));
  EXPECT_EQ(Encoded([](uint8_t* b) { return EncodeSetBrightness(b, 9); }), (Bytes{0xFE, 0x98, 9}));
  EXPECT_EQ(Encoded([](uint8_t* b) { return EncodeSetContrast(b, 9); }), (Bytes{0xFE, 0x50, 9}));
  // A nonzero value is not sent on: 2 gives 0x42 with a parameter of 0, while 0 gives the shorter
  // command 0x46.
  EXPECT_EQ(Encoded([](uint8_t* b) { return EncodeSetBacklight(b, 2); }),
            (Bytes{0xFE, 0x42, 0x00}));
  EXPECT_EQ(Encoded([](uint8_t* b) { return EncodeSetBacklight(b, 0); }), (Bytes{0xFE, 0x46}));
  EXPECT_EQ(Encoded([&](uint8_t* b) { return EncodeCustomChar(b, 1, rows); }),
            (Bytes{0xFE, 0x4E, 0, 1, 2, 3, 4, 5, 6, 7, 8}));
  // Number 0 is not refused; its slot wraps to 0xFF.
  EXPECT_EQ(Encoded([&](uint8_t* b) { return EncodeCustomChar(b, 0, rows); }),
            (Bytes{0xFE, 0x4E, 0xFF, 1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(Encoded([](uint8_t* b) { return EncodeSetOutput(b, 3, 1); }), (Bytes{0xFE, 0x57, 3}));
  EXPECT_EQ(Encoded([](uint8_t* b) { return EncodeSetOutput(b, 3, 0); }), (Bytes{0xFE, 0x56, 3}));
  EXPECT_EQ(Encoded([](uint8_t* b) { return EncodeSetFan(b, 2, 200); }),
            (Bytes{0xFE, 0xC0, 2, 200}));
}

TEST(CustomChars, IndexAndSlot) {
  // Goes through all 256 numbers. Slot and index are both n - 1 in eight bits, except that number
  // 1 gets index 8 instead of 0.
  for (unsigned n = 0; n < 256; ++n) {
    uint8_t number = static_cast<uint8_t>(n);
    EXPECT_EQ(CustomCharSlot(number), static_cast<uint8_t>(n - 1));
    EXPECT_EQ(CustomCharIndex(number), n == 1 ? 8 : static_cast<uint8_t>(n - 1)) << n;
  }
}

TEST(CustomChars, PrepareTextTurnsSlotZeroCodesToZeroInPlace) {
  char text[] = "\x08"
                "A\x08\x08"
                "B\x07";
  // The count has to come from the function: after the change the text starts with a zero, and
  // strlen would give 0.
  EXPECT_EQ(PrepareTextForDevice(text), 6u);
  EXPECT_EQ(0, std::memcmp(text, "\0A\0\0B\x07\0", 7));
  char empty[] = "";
  EXPECT_EQ(PrepareTextForDevice(empty), 0u);
}

TEST(Keys, OnlyTheCountDecides) {
  // The count tells a key from no key, so the byte 0x00 read with a count of 1 differs from NoKey.
  EXPECT_EQ(KeyWordFromRead(1, 0xFF), 0x00FFu);
  EXPECT_EQ(KeyWordFromRead(1, 0x00), 0x0000u);
  EXPECT_EQ(KeyWordFromRead(0, 0x41), NoKey);
}

} // namespace
