// The driver's session: the one object that holds the port, what the host asked Init for,
// whether the display was lost and when it was last looked for, what it shows and the last
// failure text; and every call that reaches the port, so that a port that fails is closed at
// once, the display is looked for again, and no call is ever made on a port that is not open.
// Only session.cpp writes the session; the trace keeps its own record (trace.h).
#pragma once
#include <windows.h>
#include <stddef.h>
#include <stdint.h>

#include "driver/device_init.h"
#include "portable/attempt_clock.h"
#include "portable/display_memory.h"

enum { MessageBufferBytes = 1024 };

struct Session {
  // The device port while the driver is open; null whenever it is not (an opened port is never
  // null), so that the all-zero session is a closed one.
  HANDLE Port;
  // What a successful Init found, so that the display can be found again when it comes back.
  SessionTarget Target;
  // Set when the port failed under the driver: the port is closed, and the entry points look
  // for the display again. Cleared by Init and Done.
  bool Lost;
  // Set when the display stopped taking bytes while its port stays open: a write came back
  // short, or failed with ERROR_SEM_TIMEOUT (its timeout ran out) on the port that a reopen had
  // just opened. Nothing is sent then but one trying byte at most once a second; the host's
  // calls are remembered. Cleared when a try goes through whole (the restore follows), by a
  // loss, by Init and by Done.
  bool Stalled;
  // Set while a restore is being sent, after a reopen or after a try went through: a write that
  // times out there makes the display stalled rather than lost, since reopening or trying again
  // did not help.
  bool Restoring;
  // When the display is looked for again while lost, and tried while stalled (attempt_clock.h).
  AttemptPacing Pacing;
  // Set after a try went through on a display that had stalled again soon after it took bytes:
  // it stays stalled, and the restore waits for the first call after the quiet that the try
  // began (QuietenLine), so that no call waits out that quiet.
  bool Resuming;
  // What the host made the display show since Init.
  DisplayMemory Shown;
  // Failure texts that DISPLAYDLL_Init formats; valid until the next DISPLAYDLL_Init.
  char Message[MessageBufferBytes];
};

// Every entry point that touches the session holds this lock for its whole call. All the
// functions below expect it to be held, but PaceLostKeyRead. UnlockSession, once the lock is
// released, writes the trace lines that the call made (WriteQueuedTrace).
void LockSession();
void UnlockSession();

// DISPLAYDLL_Init's body: ends the session, then opens the device that `parameters` asks for.
// Returns null on success and the failure text otherwise; sets `*ok` to 1 or 0 accordingly
// when `ok` is not null.
char* OpenSession(const char* parameters, unsigned char* ok);

// DISPLAYDLL_Done's body: closes the port when it is open and forgets the session: the target,
// the loss and the remembered screen. The driver is then closed.
void CloseSession();

// While the display is lost, and an attempt is due, looks for it once; while it is stalled, and
// a try is due, tries it with one byte. When it is back, or takes bytes again, gives it the
// remembered screen.
void ComeBackIfDue();

// Sends one command or one run of text, as remembered for a later restore. Nothing is sent while
// the driver is closed, lost or stalled.
void RememberAndSendCommand(const uint8_t* command, size_t count);
void RememberAndSendText(const uint8_t* text, size_t count);

// The key word of one key read: NoKey at once while the driver is closed or lost. `*paced` is
// set while the driver is lost: the caller then calls PaceLostKeyRead once it has released the
// session lock.
uint32_t ReadKeyWord(bool* paced);

// Waits as long as a key read that finds nothing, touching nothing: a host that paces its key
// loop on ReadKey does not spin while the display is gone. Called without the session lock.
void PaceLostKeyRead();
