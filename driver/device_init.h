// Finding, probing and opening the display: the body of DISPLAYDLL_Init, and finding the same
// display again after it was lost.
#pragma once
#include <windows.h>

#include "driver/state.h"

// Closes an open port, forgets the session, finds the device that `parameters` asks for and
// opens it as PortHandle. Returns null on success and the failure text otherwise; sets `*ok`
// to 1 or 0 accordingly when `ok` is not null.
char* InitializeDevice(const char* parameters, unsigned char* ok);

// One quiet look for the display that `target` names: the same walk as Init, without a probe
// and without a failure text. With no ID the first present candidate will do; with an ID only
// the instance that answered at Init. Returns the opened port, or INVALID_HANDLE_VALUE.
HANDLE ReopenDevice(const SessionTarget* target);
