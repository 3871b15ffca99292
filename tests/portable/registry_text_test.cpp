#include <gtest/gtest.h>

#include <cwchar>
#include <vector>

#include "portable/registry_text.h"

namespace {

// The buffer is filled with a non-zero sentinel so that any terminator found was written by
// the data or by the function, never left over.
struct Case {
  const wchar_t* Data; // what the query wrote, as characters
  size_t DataChars;    // how many of them it wrote
  size_t ByteCount;    // what it reported
  size_t BufferChars;
  bool Fits;
  const wchar_t* Text; // the text when it fits
};

TEST(TerminateRegistryText, KeepsTextsInsideTheirBuffer) {
  const size_t W = sizeof(wchar_t); // registry counts are in bytes
  const Case cases[] = {
      {L"COM4", 5, 5 * W, 8, true, L"COM4"},     // terminated
      {L"COM4", 4, 4 * W, 8, true, L"COM4"},     // unterminated, room for one
      {L"COM4", 4, 4 * W, 4, false, nullptr},    // unterminated and filling the buffer
      {L"COM4", 4, 4 * W + 1, 8, true, L"COM4"}, // a partial last character is dropped
      {L"CO\0M4", 5, 5 * W, 8, true, L"CO"},     // an embedded terminator ends the text
      {L"", 0, 0, 4, true, L""},                 // empty data
      {L"ABCD", 4, 400, 4, false, nullptr},      // a count beyond the buffer is not trusted
      {L"ABC", 3, 3 * W, 4, true, L"ABC"},       // exactly one character of room
  };
  for (const Case& c : cases) {
    std::vector<wchar_t> buffer(c.BufferChars + 4, L'#');
    for (size_t i = 0; i < c.DataChars && i < c.BufferChars; ++i)
      buffer[i] = c.Data[i];
    bool fits = TerminateRegistryText(buffer.data(), c.BufferChars, c.ByteCount);
    EXPECT_EQ(fits, c.Fits) << c.ByteCount;
    if (fits) {
      EXPECT_STREQ(buffer.data(), c.Text);
    }
    for (size_t i = c.BufferChars; i < buffer.size(); ++i)
      EXPECT_EQ(buffer[i], L'#') << "written past the buffer";
  }
}

TEST(TerminateRegistryText, RejectsAnEmptyBuffer) {
  wchar_t sentinel = L'#';
  EXPECT_FALSE(TerminateRegistryText(&sentinel, 0, 0));
  EXPECT_EQ(sentinel, L'#');
}

} // namespace
