#include "portable/port_path.h"

namespace {

const unsigned long LargestPortNumber = 99999999; // eight digits fill a candidate path

bool IsWideSpace(wchar_t c) {
  return c == L' ' || (c >= L'\t' && c <= L'\r');
}

// Appends `text` at `length`, keeping room for the terminator. Returns false when it would
// not fit.
bool AppendText(wchar_t* out, size_t outChars, size_t* length, const wchar_t* text) {
  for (; *text; ++text) {
    if (*length + 1 >= outChars)
      return false;
    out[(*length)++] = *text;
  }
  out[*length] = L'\0';
  return true;
}

} // namespace

unsigned long ParsePortNumber(const wchar_t* portName) {
  for (int i = 0; i < 3; ++i) {
    if (portName[i] == L'\0')
      return 0;
  }
  const wchar_t* p = portName + 3;
  while (IsWideSpace(*p))
    ++p;
  bool negative = false;
  if (*p == L'+' || *p == L'-') {
    negative = *p == L'-';
    ++p;
  }
  unsigned long value = 0;
  for (; *p >= L'0' && *p <= L'9'; ++p) {
    value = value * 10 + static_cast<unsigned long>(*p - L'0');
    if (value > LargestPortNumber)
      return 0; // no candidate path can hold it, whatever digits follow
  }
  if (negative)
    return 0;
  return value;
}

bool FormatCandidatePath(unsigned long number, wchar_t* path, size_t pathChars) {
  if (pathChars == 0)
    return false;
  path[0] = L'\0';
  if (number == 0)
    return false;
  wchar_t numberText[24]; // filled from the end: ten digits at most for 32 bits
  size_t start = sizeof numberText / sizeof numberText[0] - 1;
  numberText[start] = L'\0';
  for (unsigned long n = number; n != 0; n /= 10)
    numberText[--start] = static_cast<wchar_t>(L'0' + n % 10);
  size_t length = 0;
  if (!AppendText(path, pathChars, &length, L"\\\\.\\COM") ||
      !AppendText(path, pathChars, &length, numberText + start)) {
    path[0] = L'\0';
    return false;
  }
  return true;
}

long BuildDevicePrefix(const wchar_t* service, wchar_t* prefix, size_t prefixChars) {
  if (prefixChars == 0)
    return -1;
  size_t length = 0;
  prefix[0] = L'\0';
  if (!AppendText(prefix, prefixChars, &length, L"\\Device\\") ||
      !AppendText(prefix, prefixChars, &length, service)) {
    prefix[0] = L'\0';
    return -1;
  }
  return static_cast<long>(length);
}
