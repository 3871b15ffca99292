// The driver's whole state: the open port and the last failure text.
#pragma once
#include <windows.h>

enum { MessageBufferBytes = 1024 };

// The device port while the driver is open; INVALID_HANDLE_VALUE whenever it is closed.
extern HANDLE PortHandle;

// Failure texts that DISPLAYDLL_Init copies or formats; valid until the next DISPLAYDLL_Init.
extern char MessageBuffer[MessageBufferBytes];

// Closes PortHandle when it is open and marks the driver closed.
void CloseDevicePort();
