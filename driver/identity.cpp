/*
 * Holds the driver's fixed texts; the header's extern declarations give these const arrays
 * external linkage.
 */
#include "driver/identity.h"

const char DriverNameText[] = "KORVANE Driver v1";
const char UsageText[] = "Either nothing or the hex ID of the device to use";
const char DefaultParametersText[] = "";
