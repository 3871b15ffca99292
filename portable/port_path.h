// Pure helpers that turn registry texts into the names the walk compares and opens.
#pragma once
#include <stddef.h>

// Characters in a candidate port path, the terminator included: "\\.\COM", up to eight
// digits and the terminator.
enum { CandidatePathChars = 16 };

// Characters in the kernel device prefix built from a service name, the terminator included.
enum { DevicePrefixChars = 1024 };

// The port number in a PortName such as "COM4": the text after its first three characters,
// read as a decimal integer the way _wtoi does (leading white space, an optional sign, digits
// up to the first other character). Returns 0 when there is no number, when the name has
// three characters or fewer, or when the number is not greater than 0. Numbers too large for
// a candidate path come back as 0 as well.
unsigned long ParsePortNumber(const wchar_t* portName);

// Writes "\\.\COM<number>" into `path` (`pathChars` wide characters). Returns false, leaving
// an empty string, when the number is 0 or the path does not fit.
bool FormatCandidatePath(unsigned long number, wchar_t* path, size_t pathChars);

// Writes "\Device\<service>" into `prefix` (`prefixChars` wide characters) and returns its
// length, or -1 (leaving an empty string) when it does not fit.
long BuildDevicePrefix(const wchar_t* service, wchar_t* prefix, size_t prefixChars);
