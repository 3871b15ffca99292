/*
 * Checks the way from a port name to a device path: ParsePortNumber reads the number, with 0 for a
 * name it cannot use, and FormatCandidatePath builds the path from such a number.
 * BuildDevicePrefix is tested beside them for its length and its bound.
 */
#include <gtest/gtest.h>

#include <cwchar>
#include <string>

#include "portable/port_path.h"

namespace {

TEST(ParsePortNumber, ReadsTheNumberAfterThreeCharacters) {
  struct Case {
    const wchar_t* PortName;
    unsigned long Number;
  };
  // Eight digits still count and nine give 0. 4294967297 would wrap to 1 in 32 bits, so it must
  // not come back as a port.
  const Case cases[] = {
      {L"COM4", 4},
      {L"COM12", 12},
      {L"com7", 7},
      {L"COM007", 7},
      {L"COM 5", 5},
      {L"COM\t+6", 6},
      {L"COM4\\..\\x", 4},
      {L"COM4abc", 4},
      {L"COM99999999", 99999999},
      {L"COM0", 0},
      {L"COMx", 0},
      {L"COM", 0},
      {L"CO", 0},
      {L"", 0},
      {L"COM-5", 0},
      {L"COM-0", 0},
      {L"COM+", 0},
      {L"COM123456789", 0},
      {L"COM99999999999", 0},
      {L"COM4294967297", 0},
      {L"XYZ3", 3},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ParsePortNumber(c.PortName), c.Number) << std::wstring(c.PortName).size();
}

TEST(FormatCandidatePath, FormsPathsThatFitTheBuffer) {
  // The two characters past the size passed on show a write beyond it.
  wchar_t path[CandidatePathChars + 2];
  path[CandidatePathChars] = path[CandidatePathChars + 1] = L'#';
  ASSERT_TRUE(FormatCandidatePath(4, path, CandidatePathChars));
  EXPECT_STREQ(path, L"\\\\.\\COM4");
  ASSERT_TRUE(FormatCandidatePath(99999999, path, CandidatePathChars));
  EXPECT_STREQ(path, L"\\\\.\\COM99999999");
  // Seven characters of prefix and eight digits leave room for just the terminator.
  EXPECT_EQ(std::wcslen(path), CandidatePathChars - 1u);
  // A ninth digit does not fit: the path becomes empty, not a cut one that names another port.
  EXPECT_FALSE(FormatCandidatePath(100000000, path, CandidatePathChars));
  EXPECT_STREQ(path, L"");
  EXPECT_FALSE(FormatCandidatePath(0, path, CandidatePathChars));
  EXPECT_FALSE(FormatCandidatePath(4294967295ul, path, CandidatePathChars));
  EXPECT_EQ(path[CandidatePathChars], L'#');
  EXPECT_EQ(path[CandidatePathChars + 1], L'#');
}

TEST(BuildDevicePrefix, PrefixesTheServiceWithinItsBound) {
  wchar_t prefix[DevicePrefixChars + 1];
  prefix[DevicePrefixChars] = L'#';
  // 8 characters of "\Device\" and 7 of the name, without the terminator.
  EXPECT_EQ(BuildDevicePrefix(L"korvser", prefix, DevicePrefixChars), 15);
  EXPECT_STREQ(prefix, L"\\Device\\korvser");

  std::wstring longest(DevicePrefixChars - 1 - 8, L's'); // fills the buffer exactly
  EXPECT_EQ(BuildDevicePrefix(longest.c_str(), prefix, DevicePrefixChars), DevicePrefixChars - 1);
  // One character more leaves the terminator no room.
  std::wstring tooLong(DevicePrefixChars - 8, L's');
  EXPECT_EQ(BuildDevicePrefix(tooLong.c_str(), prefix, DevicePrefixChars), -1);
  EXPECT_STREQ(prefix, L"");
  EXPECT_EQ(prefix[DevicePrefixChars], L'#');
}

} // namespace
