// Random parameter texts as a user might type them, and worse: white space of every kind,
// signs, 0x prefixes, digit runs around the 32-bit boundary, junk after the number, and raw
// bytes.
#pragma once
#include <random>
#include <string>

std::string GenerateParameterText(std::mt19937& random);

// What msvcrt's strtoul in base 16 gives for `text` (32-bit unsigned long), with one fault of
// Wine's mended: for a minus sign before a number too large for 32 bits it gives 1, where the
// C standard gives ULONG_MAX. `*mended` tells whether that happened.
unsigned long StrtoulAsWindowsDoes(const char* text, bool* mended);
