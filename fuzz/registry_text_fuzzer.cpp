// Registry data of any length and content, terminated or not, made into text inside a buffer of
// exactly the size given, so that AddressSanitizer stops any read or write past it.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "portable/registry_text.h"

namespace {

void Fail(const char* what) {
  std::fprintf(stderr, "TerminateRegistryText: %s\n", what);
  std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  size_t bufferChars = input.ConsumeIntegralInRange<size_t>(0, 64);
  // What the query reported, in bytes: up to the buffer's size, and now and then more.
  size_t byteCount = input.ConsumeIntegralInRange<size_t>(0, sizeof(wchar_t) * bufferChars + 8);
  std::unique_ptr<wchar_t[]> buffer(new wchar_t[bufferChars]);
  std::vector<wchar_t> original(bufferChars);
  for (size_t i = 0; i < bufferChars; ++i) {
    // Terminators turn up often enough to matter.
    original[i] = input.ConsumeIntegralInRange<int>(0, 7) == 0
                      ? L'\0'
                      : static_cast<wchar_t>(input.ConsumeIntegralInRange<uint16_t>(1, 0xFFFF));
    buffer[i] = original[i];
  }

  bool fits = TerminateRegistryText(buffer.get(), bufferChars, byteCount);

  size_t dataChars = byteCount / sizeof(wchar_t);
  if (dataChars > bufferChars)
    dataChars = bufferChars;
  size_t end = 0; // where the text ends: the first terminator in the data, else after it
  while (end < dataChars && original[end] != L'\0')
    ++end;
  bool terminatedInData = end < dataChars;
  bool expectedFits = bufferChars > 0 && (terminatedInData || dataChars < bufferChars);
  if (fits != expectedFits)
    Fail(fits ? "a text without room for its terminator was taken"
              : "a text that fits was refused");
  for (size_t i = 0; i < bufferChars; ++i) {
    bool terminatorAdded = fits && !terminatedInData && i == dataChars;
    if (buffer[i] != (terminatorAdded ? L'\0' : original[i]))
      Fail("the buffer was changed beyond the added terminator");
  }
  return 0;
}
