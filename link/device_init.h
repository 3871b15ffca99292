// Finding, probing and opening the display: the body of DISPLAYDLL_Init.
#pragma once

// Closes an open port, finds the device that `parameters` asks for and opens it as
// PortHandle. Sets `*ok` to 1 and returns null on success; sets it to 0 and returns the
// failure text otherwise.
char* InitializeDevice(const char* parameters, unsigned char* ok);
