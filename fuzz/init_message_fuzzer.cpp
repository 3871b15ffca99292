// Failure texts formatted into a buffer of any size, exactly as large as given, so that
// AddressSanitizer stops any write past it. The seven texts are checked against snprintf,
// arbitrary texts against a plain replacement of every "%lX" by the code in upper-case
// hexadecimal; the result is that, cut short to fit, and always terminated.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "portable/init_messages.h"

namespace {

const char* const Texts[] = {
    EnumerationMissingText, EnumerationErrorText, SerialMapMissingText, SerialMapErrorText,
    IdNotFoundText,         NoPortsText,          PortBusyText};

std::string Expanded(const std::string& text, unsigned long code) {
  char hex[32];
  std::snprintf(hex, sizeof hex, "%lX", code);
  std::string out;
  for (size_t i = 0; i < text.size();) {
    if (text.compare(i, 3, "%lX") == 0) {
      out += hex;
      i += 3;
    } else {
      out += text[i++];
    }
  }
  return out;
}

void Fail(const char* what) {
  std::fprintf(stderr, "FormatInitMessage: %s\n", what);
  std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  size_t outSize = input.ConsumeIntegralInRange<size_t>(0, 1100);
  unsigned long code = input.ConsumeIntegral<unsigned long>();
  int choice = input.ConsumeIntegralInRange<int>(0, 7);
  std::string text = choice < 7 ? Texts[choice] : input.ConsumeRemainingBytesAsString();
  text = text.c_str(); // a C text ends at its first NUL

  std::unique_ptr<char[]> out(new char[outSize]);
  if (FormatInitMessage(out.get(), outSize, text.c_str(), code) != out.get())
    Fail("returned another pointer than the buffer");
  if (outSize == 0)
    return 0;
  std::string expected = Expanded(text, code).substr(0, outSize - 1);
  if (std::memchr(out.get(), '\0', outSize) == nullptr || expected != out.get())
    Fail("the text differs from the expansion, cut short to fit");
  if (choice < 7) {
    std::unique_ptr<char[]> reference(new char[outSize]);
    std::snprintf(reference.get(), outSize, Texts[choice], code);
    if (std::strcmp(reference.get(), out.get()) != 0)
      Fail("the text differs from snprintf's");
  }
  return 0;
}
