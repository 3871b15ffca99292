// The texts DISPLAYDLL_Init hands the host when it fails.
#pragma once
#include <stddef.h>

extern const char EnumerationMissingText[];
extern const char EnumerationErrorText[]; // "%lX" stands for the error code
extern const char SerialMapMissingText[];
extern const char SerialMapErrorText[]; // "%lX" stands for the error code
extern const char IdNotFoundText[];
extern const char NoPortsText[];
extern const char PortBusyText[];

// Copies `text` into `out` (`outSize` bytes), replacing its "%lX" with `code` in upper-case
// hexadecimal without leading zeros. Cuts the result short, but always terminates it, when it
// does not fit. Returns `out`.
char* FormatInitMessage(char* out, size_t outSize, const char* text, unsigned long code);

// The text for a registry list that did not open: the enumeration key of the display's USB ID,
// or the serial device map when `serialMap` is set; the text of its absence when `missing` is
// set, else the one that carries the registry's error code `code`. Formatted into `out` as
// FormatInitMessage does; returns `out`.
char* FormatKeysFailure(char* out, size_t outSize, bool serialMap, bool missing,
                        unsigned long code);
