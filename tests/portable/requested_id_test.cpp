#include <gtest/gtest.h>

#include "portable/requested_id.h"

namespace {

TEST(ParseRequestedId, ReadsHexadecimalTheWayStrtoulDoes) {
  struct Case {
    const char* Text;
    uint32_t Id; // as strtoul reads it; from 0x80000000 on, the signed result means any device
  };
  const Case cases[] = {
      {"", 0xFFFFFFFF}, // AnyDeviceId
      {"12A", 0x12A},
      {"12a", 0x12A},
      {"0x12a", 0x12A},
      {"0X12A", 0x12A},
      {"  \t\n12A", 0x12A},
      {"+12A", 0x12A},
      {"12Ag", 0x12A},
      {"12A 5", 0x12A},
      {"zz", 0},
      {" ", 0},
      {"0x", 0},
      {"0xg", 0},
      {"-", 0},
      {"- 5", 0},
      {"+-5", 0},
      {"0", 0},
      {"-0", 0},
      {"FFFFFFFF", 0xFFFFFFFF},
      {"7FFFFFFF", 0x7FFFFFFF},
      {"80000000", 0x80000000},
      {"100000000", 0xFFFFFFFF},
      {"123456789ABCDEF", 0xFFFFFFFF},
      {"-1", 0xFFFFFFFF},
      {"-5", 0xFFFFFFFB},
      {"-100000000", 0xFFFFFFFF},
      {"0000000000042", 0x42},
      {"0x0x5", 0},
      {"10042", 0x10042}, // a real request, though no 16-bit ID matches it
  };
  for (const Case& c : cases) {
    int32_t id = ParseRequestedId(c.Text);
    EXPECT_EQ(static_cast<uint32_t>(id), c.Id) << '"' << c.Text << '"';
    EXPECT_EQ(id < 0, c.Id >= 0x80000000u) << '"' << c.Text << '"';
  }
  EXPECT_EQ(ParseRequestedId(""), AnyDeviceId);
}

} // namespace
