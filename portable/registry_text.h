// Registry data to NUL-terminated wide text, without trusting the data to be terminated.
#pragma once
#include <stddef.h>

// `buffer` holds `bufferChars` wide characters, of which the first `byteCount` bytes were
// filled by a registry query (the count is in bytes, not characters; an odd last byte is
// ignored). Makes sure the text ends inside the buffer: keeps the first terminator found in
// the data, or adds one right after the data when there is room. Returns false when the data
// fills the whole buffer without a terminator, so the text does not fit.
bool TerminateRegistryText(wchar_t* buffer, size_t bufferChars, size_t byteCount);
