/*
 * Scans only the characters the query filled and writes at most one character, the terminator,
 * when none is found.
 */
#include "portable/registry_text.h"

bool TerminateRegistryText(wchar_t* buffer, size_t bufferChars, size_t byteCount) {
  if (bufferChars == 0)
    return false;
  size_t chars = byteCount / sizeof(wchar_t);
  // A byte count larger than the buffer must not carry the scan past its end.
  if (chars > bufferChars)
    chars = bufferChars;
  for (size_t i = 0; i < chars; ++i) {
    if (buffer[i] == L'\0')
      return true;
  }
  if (chars == bufferChars)
    return false;
  buffer[chars] = L'\0';
  return true;
}
