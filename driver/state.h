// The driver's whole state: the port, what the host asked Init for, whether the display was
// lost, what it shows, and the last failure text; and the one lock that guards it all.
#pragma once
#include <windows.h>
#include <stdint.h>

#include "driver/display_memory.h"
#include "link/discovery.h"

enum { MessageBufferBytes = 1024 };

// The device port while the driver is open; INVALID_HANDLE_VALUE whenever it is not.
extern HANDLE PortHandle;

// Failure texts that DISPLAYDLL_Init copies or formats; valid until the next DISPLAYDLL_Init.
extern char MessageBuffer[MessageBufferBytes];

// What a successful Init found, so that the display can be found again when it comes back.
struct SessionTarget {
  int32_t RequestedId;                 // AnyDeviceId, or the ID that picked the instance
  wchar_t Instance[InstanceNameChars]; // the enumeration subkey that answered with it
};
extern SessionTarget Target;

// Set when the port failed under the driver: the port is closed, and the entry points look for
// the display again. Cleared by Init and Done.
extern bool Lost;
// Whether the display was looked for since Init, and when: at most one attempt a second.
extern bool Attempted;
extern uint32_t LastAttemptTick;

// What the host made the display show since Init.
extern DisplayMemory Shown;

// Every entry point that touches the state holds this lock for its whole call.
void LockSession();
void UnlockSession();

// Closes the port when it is open and forgets the session: the target, the loss and the
// remembered screen. The driver is then closed.
void EndSession();
