// The PortName and Service texts as the registry could hold them, through the helpers that turn
// them into the port path and the kernel device prefix.
// - ParsePortNumber against glibc's wcstol in the C locale, which reads white space, a sign
//   and decimal digits as the driver does; numbers too large for a path give no candidate.
// - FormatCandidatePath and BuildDevicePrefix with buffers of exactly the size they are given,
//   so that AddressSanitizer stops any write past them; every path they form is "\\.\COM" and a
//   number without leading zeros.
#include <fuzzer/FuzzedDataProvider.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <memory>
#include <string>

#include "portable/port_path.h"

namespace {

const long LargestPortNumber = 99999999;

void Fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

// Registry texts are UTF-16: every character is a 16-bit unit.
std::wstring ConsumeWideText(FuzzedDataProvider& input, size_t maxChars) {
  std::wstring text;
  size_t chars = input.ConsumeIntegralInRange<size_t>(0, maxChars);
  for (size_t i = 0; i < chars && input.remaining_bytes() > 0; ++i) {
    // Mostly ASCII, so that digits, signs and white space turn up often.
    wchar_t c = input.ConsumeBool() ? static_cast<wchar_t>(input.ConsumeIntegral<uint8_t>() & 0x7F)
                                    : static_cast<wchar_t>(input.ConsumeIntegral<uint16_t>());
    if (c == L'\0')
      break;
    text += c;
  }
  return text;
}

// A heap copy of exactly `text.size() + 1` characters.
std::unique_ptr<wchar_t[]> ExactCopy(const std::wstring& text) {
  std::unique_ptr<wchar_t[]> copy(new wchar_t[text.size() + 1]);
  std::wmemcpy(copy.get(), text.c_str(), text.size() + 1);
  return copy;
}

unsigned long ReferencePortNumber(const std::wstring& portName) {
  if (portName.size() <= 3)
    return 0;
  errno = 0;
  long n = std::wcstol(portName.c_str() + 3, nullptr, 10);
  if (errno == ERANGE || n <= 0 || n > LargestPortNumber)
    return 0;
  return static_cast<unsigned long>(n);
}

void CheckPortNumber(const std::wstring& portName) {
  std::unique_ptr<wchar_t[]> text = ExactCopy(portName);
  if (ParsePortNumber(text.get()) != ReferencePortNumber(portName))
    Fail("ParsePortNumber differs from wcstol");
}

void CheckCandidatePath(unsigned long number, size_t pathChars) {
  std::unique_ptr<wchar_t[]> path(new wchar_t[pathChars]);
  bool formed = FormatCandidatePath(number, path.get(), pathChars);
  std::wstring expected = L"\\\\.\\COM" + std::to_wstring(number);
  bool fits = number != 0 && expected.size() + 1 <= pathChars;
  if (formed != fits)
    Fail("FormatCandidatePath formed a path that does not fit, or refused one that does");
  if (formed && expected != path.get())
    Fail("FormatCandidatePath formed another path");
  if (!formed && pathChars > 0 && path[0] != L'\0')
    Fail("FormatCandidatePath left text behind when it refused");
  if (pathChars == CandidatePathChars && formed != (number >= 1 && number <= LargestPortNumber))
    Fail("a candidate path must take every port number of one to eight digits");
}

void CheckDevicePrefix(const std::wstring& service, size_t prefixChars) {
  std::unique_ptr<wchar_t[]> text = ExactCopy(service);
  std::unique_ptr<wchar_t[]> prefix(new wchar_t[prefixChars]);
  long length = BuildDevicePrefix(text.get(), prefix.get(), prefixChars);
  std::wstring expected = L"\\Device\\" + service;
  if (expected.size() + 1 <= prefixChars) {
    if (length != static_cast<long>(expected.size()) || expected != prefix.get())
      Fail("BuildDevicePrefix built another prefix");
  } else if (length != -1 || (prefixChars > 0 && prefix[0] != L'\0')) {
    Fail("BuildDevicePrefix did not refuse a prefix that does not fit");
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  std::wstring portName = ConsumeWideText(input, 40);
  CheckPortNumber(portName);
  unsigned long number =
      input.ConsumeBool() ? ParsePortNumber(portName.c_str()) : input.ConsumeIntegral<uint32_t>();
  CheckCandidatePath(number, input.ConsumeIntegralInRange<size_t>(0, 24));
  CheckCandidatePath(number, CandidatePathChars);
  size_t prefixChars =
      input.ConsumeBool() ? DevicePrefixChars : input.ConsumeIntegralInRange<size_t>(0, 64);
  CheckDevicePrefix(ConsumeWideText(input, 1100), prefixChars);
  return 0;
}
