/*
 * Builds random number texts and, separately, works out the value that a text should give. One
 * text in ten is raw bytes; the others are joined from white space, sign, prefix, digits and tail.
 * All draws come from the caller's generator, so an equally seeded one repeats the text.
 */
#include "tests/wine/parameter_text.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {

int Below(std::mt19937& random, int n) {
  return std::uniform_int_distribution<int>(0, n - 1)(random);
}

template <size_t N> const char* Pick(std::mt19937& random, const char* const (&items)[N]) {
  return items[Below(random, static_cast<int>(N))];
}

std::string HexDigits(std::mt19937& random) {
  static const char digits[] = "0123456789abcdefABCDEF";
  static const char* const boundaries[] = {
      "FFFFFFFF", "100000000", "7FFFFFFF", "80000000", "0000000000FFFFFFFF", "ffffffff0", "1", "0"};
  if (Below(random, 4) == 0)
    return Pick(random, boundaries);
  std::string text;
  // 0 to 20 digits; with none, a sign or prefix can stand without a number.
  for (int n = Below(random, 21); n > 0; --n)
    text += digits[Below(random, 22)];
  return text;
}

} // namespace

std::string GenerateParameterText(std::mt19937& random) {
  if (Below(random, 10) == 0) { // raw bytes
    std::string text;
    // Bytes run from 1 to 255: a zero would end the text early for readers of c_str().
    for (int n = Below(random, 25); n > 0; --n)
      text += static_cast<char>(1 + Below(random, 255));
    return text;
  }
  static const char* const spaces[] = {" ", "\t", "\n", "\v", "\f", "\r", "\xA0", "\x85", "\x1C"};
  static const char* const signs[] = {"", "", "", "+", "-", "+-", "-+", "- "};
  static const char* const prefixes[] = {"", "", "0x", "0X", "0", "x", "0x0x", "0x "};
  static const char* const tails[] = {"", "", "", "g", " 5", "x1", "\xFF", "-"};
  std::string text;
  for (int n = Below(random, 4) == 0 ? 1 + Below(random, 3) : 0; n > 0; --n)
    text += Pick(random, spaces);
  text += Pick(random, signs);
  text += Pick(random, prefixes);
  text += HexDigits(random);
  text += Pick(random, tails);
  return text;
}

unsigned long StrtoulAsWindowsDoes(const char* text, bool* mended) {
  *mended = false;
  unsigned long value = std::strtoul(text, NULL, 16);
  size_t sign = 0;
  while (std::isspace(static_cast<unsigned char>(text[sign])))
    ++sign;
  if (text[sign] != '-')
    return value;
  // The same number without its minus sign: does it overflow?
  std::string positive = text;
  positive[sign] = '+';
  // strtoul leaves errno alone on success, so an old ERANGE would pass for an overflow.
  errno = 0;
  std::strtoul(positive.c_str(), NULL, 16);
  // With 32 bits, "-FFFFFFFF" stays 1, since FFFFFFFF fits; "-100000000" overflows and becomes
  // ULONG_MAX.
  if (errno != ERANGE)
    return value;
  *mended = value != ULONG_MAX;
  return ULONG_MAX;
}
