// The demo: shows what the driver can do on an attached display, step by step, and says on
// the console what it is doing.
#pragma once
#include "tools/driver_library.h"

#include <stdint.h>

// Writes `text` from column 1 of `row` (counted from 1), padded with spaces to the whole row.
void WriteRow(const DriverLibrary& driver, int row, const char* text);

// Prints a key byte that the display sent ("Key 0x55 'U'") and returns the character that
// echoes it on the display: itself, or '?' for a byte without a glyph.
char PrintKey(uint8_t byte);

// Prints the driver's identity texts, initialises it with `parameters` and prints the outcome;
// on success runs the demo, echoing keys for `keySeconds`, and closes the driver. Returns 0
// on success, 1 when the driver could not be initialised.
int RunDemo(const DriverLibrary& driver, const char* parameters, int keySeconds);
