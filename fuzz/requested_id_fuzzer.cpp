// The parameter text against the C library's own reading of hexadecimal text. The driver reads
// it as strtoul in base 16 does where unsigned long has 32 bits; the reference takes glibc's
// 64-bit strtoull, which reads white space, sign, 0x prefix and digits the same way, and applies
// the 32-bit range to its result: a magnitude beyond 32 bits gives 0xFFFFFFFF, a minus sign
// negates modulo 2^32.
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "portable/requested_id.h"

namespace {

uint32_t Strtoul32(const char* text) {
  errno = 0;
  char* end = nullptr;
  unsigned long long read = std::strtoull(text, &end, 16);
  if (end == text)
    return 0; // no digits
  if (errno == ERANGE)
    return UINT32_MAX; // beyond 64 bits, so beyond 32
  const char* p = text;
  while (std::isspace(static_cast<unsigned char>(*p)))
    ++p;
  bool negative = *p == '-';
  unsigned long long magnitude = negative ? 0ull - read : read;
  if (magnitude > UINT32_MAX)
    return UINT32_MAX;
  uint32_t value = static_cast<uint32_t>(magnitude);
  return negative ? 0u - value : value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The host hands over a terminated text; an embedded NUL ends it early, as it would.
  std::string text(reinterpret_cast<const char*>(data), size);
  int32_t expected =
      text.c_str()[0] == '\0' ? AnyDeviceId : static_cast<int32_t>(Strtoul32(text.c_str()));
  int32_t got = ParseRequestedId(text.c_str());
  if (got != expected) {
    std::fprintf(stderr, "ParseRequestedId(\"%s\") = 0x%08X, strtoul gives 0x%08X\n", text.c_str(),
                 static_cast<uint32_t>(got), static_cast<uint32_t>(expected));
    std::abort();
  }
  return 0;
}
