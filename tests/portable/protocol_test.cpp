/*
 * Runs the shared encoder cases against their expected bytes and against the command table, then
 * checks the helpers for custom characters and key reads. Both command tests go through Encoded,
 * which also watches for writes past the command buffer.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "portable/commands.h"
#include "portable/custom_chars.h"
#include "portable/keys.h"
#include "tests/portable/encoder_cases.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Runs one encoder on a buffer four bytes longer than MaxCommandBytes and returns the bytes it
// reports. The extra bytes hold 0xEE, so a longer write shows.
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
  for (const EncoderCase& c : EncoderCases())
    EXPECT_EQ(Encoded(c.Encode), c.Expected) << c.Call;
}

// The table and the encoders agree: each encoder builds a command of the table, as many bytes
// long as the table says its byte takes (the restore memory and the display read it by that
// count), and each command of the table has an encoder.
TEST(Commands, EachEncoderBuildsACommandOfTheTableWithItsParameterCount) {
  std::vector<bool> built(CommandCount, false);
  for (const EncoderCase& c : EncoderCases()) {
    Bytes bytes = Encoded(c.Encode);
    // The lines below read bytes[0] and bytes[1], so a shorter command has to end the test here.
    ASSERT_GE(bytes.size(), 2u) << c.Call;
    EXPECT_EQ(bytes[0], CommandPrefix) << c.Call;
    const CommandRow* row = FindCommand(bytes[1]);
    if (!row) {
      ADD_FAILURE() << c.Call << ": command byte " << int(bytes[1]) << " is not in the table";
      continue;
    }
    EXPECT_EQ(bytes.size(), 2u + row->Parameters)
        << c.Call << ": got " << bytes.size() << " bytes, the table's row for " << int(row->Byte)
        << " wants 2 + " << int(row->Parameters);
    EXPECT_EQ(CommandParameterCount(row->Byte), row->Parameters) << c.Call;
    // FindCommand's row points into Commands, so the difference is its index. Several cases may
    // mark the same row, as the three SetBacklight cases show for two commands.
    built[static_cast<size_t>(row - Commands)] = true;
  }
  for (size_t n = 0; n < CommandCount; ++n)
    EXPECT_TRUE(built[n]) << "no encoder builds the table's command " << int(Commands[n].Byte);
}

TEST(CustomChars, IndexAndSlot) {
  struct Case {
    uint8_t Number, Slot, Index;
  };
  // Number 1 has slot 0 but index 8, since a character code of 0 would end a C string. Number 0
  // wraps to 0xFF.
  const Case cases[] = {{1, 0, 8},       {2, 1, 1}, {8, 7, 7},
                        {0, 0xFF, 0xFF}, {9, 8, 8}, {255, 254, 254}};
  for (const Case& c : cases) {
    EXPECT_EQ(CustomCharSlot(c.Number), c.Slot) << int(c.Number);
    EXPECT_EQ(CustomCharIndex(c.Number), c.Index) << int(c.Number);
  }
}

TEST(CustomChars, PrepareTextTurnsSlotZeroCodesToZeroInPlace) {
  // The literal is split because \x takes in all hex digits that follow: "\x08A" would be one
  // escape.
  char text[] = "\x08"
                "A\x08\x08"
                "B\x07";
  EXPECT_EQ(PrepareTextForDevice(text), 6u);
  // The text now holds zeros, so it is compared by memory, with its terminator as the seventh
  // byte.
  EXPECT_EQ(0, std::memcmp(text, "\0A\0\0B\x07\0", 7));
  char empty[] = "";
  EXPECT_EQ(PrepareTextForDevice(empty), 0u);
}

TEST(Keys, OnlyTheCountDecides) {
  // With a count of 1 even 0xFF and 0x00 are keys; with 0 the byte is ignored.
  EXPECT_EQ(KeyWordFromRead(1, 0xFF), 0x00FFu);
  EXPECT_EQ(KeyWordFromRead(1, 0x00), 0x0000u);
  EXPECT_EQ(KeyWordFromRead(0, 0x41), NoKey);
}

} // namespace
