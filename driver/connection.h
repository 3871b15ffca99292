// The connection to the display as the entry points use it: every call that reaches the port
// goes through here, so that a port that fails is closed at once and the display is looked for
// again, and so that no call is ever made on a port that is not open.
#pragma once
#include <stddef.h>
#include <stdint.h>

// All of these expect the session lock to be held.

// While the display is lost, and an attempt is due, looks for it once; when it is back, gives it
// the remembered screen.
void ComeBackIfDue();

// Sends one command or one run of text, as remembered for a later restore. Nothing is sent while
// the driver is closed or lost.
void DeliverCommand(const uint8_t* command, size_t count);
void DeliverText(const uint8_t* text, size_t count);

// The key word of one key read: NoKey at once while the driver is closed or lost. `*paced` is
// set while the driver is lost: the caller then calls PaceLostKeyRead once it has released the
// session lock.
uint32_t ReadKeyWord(bool* paced);

// Waits as long as a key read that finds nothing, touching nothing: a host that paces its key
// loop on ReadKey does not spin while the display is gone. Called without the session lock.
void PaceLostKeyRead();
