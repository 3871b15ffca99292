// Finding, probing and opening the display: the body of DISPLAYDLL_Init, and finding the same
// display again after it was lost.
#pragma once
#include <windows.h>

#include "driver/state.h"

// Closes an open port, forgets the session, finds the device that `parameters` asks for and
// opens it as PortHandle. Returns null on success and the failure text otherwise; sets `*ok`
// to 1 or 0 accordingly when `ok` is not null.
char* InitializeDevice(const char* parameters, unsigned char* ok);

// One quiet look for the display that `target` names, with the same walk as Init but without a
// drain and without a failure text. The session's own instance is tried first, then every other
// present candidate in walk order; a candidate whose port cannot be opened is passed over, and
// each port is opened at most once. With an ID, each opened port is asked for its ID before
// anything else is sent, and only the port that answers with the session's ID is kept; without
// one, the first port that opens will do. The instance that was kept becomes the session's.
// Returns the opened port, or INVALID_HANDLE_VALUE.
HANDLE ReopenDevice(SessionTarget* target);
