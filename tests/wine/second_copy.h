// A second copy of KORVANE.dll in the test program, loaded under another file name, as a host
// that drives two displays loads the driver twice; its calls go through the same forwarding
// functions as the first copy's (tests/bed/driver_calls.h).
#pragma once
#include "tools/driver_library.h"

const DriverLibrary& SecondCopy();
