// The texts that name the driver to the host.
#pragma once

extern const char DriverNameText[];
extern const char UsageText[];
extern const char DefaultParametersText[];
