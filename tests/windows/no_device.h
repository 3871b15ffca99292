// KORVANE.dll on a machine where no KORVANE+ was ever installed, as the Windows test program
// sees it: loaded beside the program as a host loads it.
#pragma once
#include "tools/driver_library.h"

const char EnumerationMissing[] =
    "The KORVANE+ enumeration does not exist, are there any KORVANE+ devices installed?";

// The driver, loaded once; fails the test when it cannot be.
const DriverLibrary& Driver();

// True when this machine has never had a KORVANE+ installed (its USB enumeration key does not
// exist); otherwise the checks that need that skip, saying why.
bool NeverInstalledHere();
