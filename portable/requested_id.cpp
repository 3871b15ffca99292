/*
 * Parses in fixed 32-bit arithmetic, so the result does not depend on the width of the platform's
 * long.
 */
#include "portable/requested_id.h"

namespace {

bool IsSpace(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

} // namespace

int32_t ParseRequestedId(const char* text) {
  if (text[0] == '\0')
    return AnyDeviceId;
  const char* p = text;
  while (IsSpace(*p))
    ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  // "0x" counts as a prefix only when a hex digit follows; otherwise the 0 is the number.
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && HexDigitValue(p[2]) >= 0)
    p += 2;
  uint32_t value = 0;
  bool overflow = false;
  for (int digit; (digit = HexDigitValue(*p)) >= 0; ++p) {
    // Another digit would push out the top four bits: 0x0FFFFFFF can still take one, 0x10000000
    // cannot.
    if (value > (UINT32_MAX >> 4))
      overflow = true;
    value = (value << 4) | static_cast<uint32_t>(digit);
  }
  // Overflow outranks the sign: "-100000000" gives 0xFFFFFFFF, read as -1, while "-1" is negated
  // to the same value.
  if (overflow)
    value = UINT32_MAX;
  else if (negative)
    value = 0u - value;
  return static_cast<int32_t>(value);
}
