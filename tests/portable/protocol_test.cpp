#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "portable/commands.h"
#include "portable/custom_chars.h"
#include "portable/keys.h"

namespace {

using Bytes = std::vector<uint8_t>;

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
  static const uint8_t rows[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  struct Case {
    const char* Call;
    size_t (*Encode)(uint8_t* out);
    Bytes Expected;
  };
  const Case cases[] = {
      {"IdQuery", [](uint8_t* b) { return EncodeIdQuery(b); }, {0xFE, 0x35}},
      {"SetPosition(1, 2)",
       [](uint8_t* b) { return EncodeSetPosition(b, 1, 2); },
       {0xFE, 0x47, 1, 2}},
      {"SetBrightness(9)", [](uint8_t* b) { return EncodeSetBrightness(b, 9); }, {0xFE, 0x98, 9}},
      {"SetContrast(9)", [](uint8_t* b) { return EncodeSetContrast(b, 9); }, {0xFE, 0x50, 9}},
      {"SetBacklight(2)", [](uint8_t* b) { return EncodeSetBacklight(b, 2); }, {0xFE, 0x42, 0}},
      {"SetBacklight(1)", [](uint8_t* b) { return EncodeSetBacklight(b, 1); }, {0xFE, 0x42, 0}},
      {"SetBacklight(0)", [](uint8_t* b) { return EncodeSetBacklight(b, 0); }, {0xFE, 0x46}},
      {"CustomChar(1)",
       [](uint8_t* b) { return EncodeCustomChar(b, 1, rows); },
       {0xFE, 0x4E, 0, 1, 2, 3, 4, 5, 6, 7, 8}},
      {"CustomChar(8)",
       [](uint8_t* b) { return EncodeCustomChar(b, 8, rows); },
       {0xFE, 0x4E, 7, 1, 2, 3, 4, 5, 6, 7, 8}},
      {"CustomChar(0)",
       [](uint8_t* b) { return EncodeCustomChar(b, 0, rows); },
       {0xFE, 0x4E, 0xFF, 1, 2, 3, 4, 5, 6, 7, 8}},
      {"SetOutput(3, 1)", [](uint8_t* b) { return EncodeSetOutput(b, 3, 1); }, {0xFE, 0x57, 3}},
      {"SetOutput(3, 0)", [](uint8_t* b) { return EncodeSetOutput(b, 3, 0); }, {0xFE, 0x56, 3}},
      {"SetFan(2, 200)", [](uint8_t* b) { return EncodeSetFan(b, 2, 200); }, {0xFE, 0xC0, 2, 200}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Encoded(c.Encode), c.Expected) << c.Call;
}

TEST(CustomChars, IndexAndSlot) {
  struct Case {
    uint8_t Number, Slot, Index;
  };
  const Case cases[] = {{1, 0, 8},       {2, 1, 1}, {8, 7, 7},
                        {0, 0xFF, 0xFF}, {9, 8, 8}, {255, 254, 254}};
  for (const Case& c : cases) {
    EXPECT_EQ(CustomCharSlot(c.Number), c.Slot) << int(c.Number);
    EXPECT_EQ(CustomCharIndex(c.Number), c.Index) << int(c.Number);
  }
}

TEST(CustomChars, PrepareTextTurnsSlotZeroCodesToZeroInPlace) {
  char text[] = "\x08"
                "A\x08\x08"
                "B\x07";
  EXPECT_EQ(PrepareTextForDevice(text), 6u);
  EXPECT_EQ(0, std::memcmp(text, "\0A\0\0B\x07\0", 7));
  char empty[] = "";
  EXPECT_EQ(PrepareTextForDevice(empty), 0u);
}

TEST(Keys, OnlyTheCountDecides) {
  EXPECT_EQ(KeyWordFromRead(1, 0xFF), 0x00FFu);
  EXPECT_EQ(KeyWordFromRead(1, 0x00), 0x0000u);
  EXPECT_EQ(KeyWordFromRead(0, 0x41), NoKey);
}

} // namespace
