// A list of texts kept as one: each text with its terminator, one after the other, which costs
// the DLL less than a table of their addresses.
#pragma once
#include <stddef.h>

// The `index`th of the texts in the `size` characters of `texts` (its last terminator
// included); past the last, the empty text.
const char* NthText(const char* texts, size_t size, size_t index);
