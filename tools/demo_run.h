// The demo: shows what the driver can do on an attached display, step by step, and says on
// the console what it is doing.
#pragma once
#include "tools/driver_library.h"

// Prints the driver's identity texts, initialises it with `parameters` and prints the outcome;
// on success runs the demo, echoing keys for `keySeconds`, and closes the driver. Returns 0
// on success, 1 when the driver could not be initialised.
int RunDemo(const DriverLibrary& driver, const char* parameters, int keySeconds);
