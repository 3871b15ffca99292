/*
 * Checks the texts that FormatInitMessage makes from a message and an error code, and how it cuts
 * a text to the size it is given.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "portable/init_messages.h"

namespace {

TEST(FormatInitMessage, FillsTheCodeInUpperCaseHexWithoutLeadingZeros) {
  char out[1024];
  EXPECT_STREQ(FormatInitMessage(out, sizeof out, EnumerationErrorText, 5),
               "Failed to query the KORVANE+ enumeration value (0x5)");
  EXPECT_STREQ(FormatInitMessage(out, sizeof out, SerialMapErrorText, 0x3F2),
               "Failed to open the Device Map Serial COMM registry key (0x3F2)");
  EXPECT_STREQ(FormatInitMessage(out, sizeof out, "(0x%lX)", 0), "(0x0)");
  EXPECT_STREQ(FormatInitMessage(out, sizeof out, "(0x%lX)", 0xFFFFFFFFul), "(0xFFFFFFFF)");
  // This message comes back unchanged, whatever code is passed.
  EXPECT_STREQ(FormatInitMessage(out, sizeof out, EnumerationMissingText, 0),
               EnumerationMissingText);
}

TEST(FormatInitMessage, CutsShortButTerminatesInASmallBuffer) {
  char out[12];
  std::memset(out, '#', sizeof out);
  // Of the 12 characters, 8 are offered: seven of text, the terminator at out[7], and out[8] must
  // keep its '#'.
  FormatInitMessage(out, 8, "(0x%lX) tail", 0xABCDEF);
  EXPECT_STREQ(out, "(0xABCD");
  EXPECT_EQ(out[8], '#');
}

} // namespace
