// Claims on displays between sessions, so that a display that another live session is using or
// is waiting to get back is never taken by a session that does not own it. A claim is a named
// kernel object (a mutex that nobody waits on): its name says what is claimed, the session that
// created it holds it, and Windows ends it with the last handle, at Done or when the process
// ends, also when it is killed. The copies of the driver in one process, other processes of the
// same user, and other users' and services' processes (through "Global\") all see the same
// names.
//
// Three kinds of name:
// - "KORVANE+ instance <key name>": a session without an ID claims the USB instance that it opened
//   (the key name folded to upper case, as the registry compares it), and keeps the claim while
//   the display is lost. Only its creator holds it.
// - "KORVANE+ ID <4 hex digits>": a session with an ID claims its ID for its whole life. Only its
//   creator holds it.
// - "KORVANE+ ID sessions": held (shared) by every session with an ID, so that a session without
//   one can tell, without a byte on any line, whether any display may belong to an ID session.
//
// Names go into "Global\" so that sessions in other Windows sessions and services are covered;
// where the global namespace refuses the object and holds no such name, into "Local\", which
// covers the sessions of the same Windows session. A claim that cannot be made in either (out of
// resources, a name that another kind of object uses) is unavailable: the session then works as
// it would alone, without it.
#pragma once
#include <windows.h>
#include <stdint.h>

#include "link/win32_failure.h"

enum ClaimResult {
  ClaimTaken,       // this session holds it now
  ClaimOfAnother,   // another live session holds it
  ClaimUnavailable, // it could not be made: the session goes on without it
};

// A held claim, or null. Closed by ReleaseClaim only.
typedef HANDLE Claim;

// Takes the claim on the USB instance `keyName` into `*claim` (null unless ClaimTaken). An
// unavailable claim has CreateMutexW's failure in `*failure`; a key name too long for an object
// name is unavailable too, with the code that CreateMutexW gives such a name
// (ERROR_FILENAME_EXCED_RANGE), without the call.
ClaimResult ClaimInstance(const wchar_t* keyName, Claim* claim, Win32Failure* failure = NULL);

// Takes the claim on the ID `id` into `*claim` (null unless ClaimTaken).
ClaimResult ClaimId(uint16_t id, Claim* claim, Win32Failure* failure = NULL);

// Whether another live session claims the ID `id`. A session's own claim counts: the caller
// asks only about IDs that are not its own.
bool IdIsClaimed(uint16_t id);

// Joins the sessions with an ID: `*claim` gets the shared handle, or null when unavailable, with
// CreateMutexW's failure in `*failure`.
void JoinIdSessions(Claim* claim, Win32Failure* failure = NULL);
// Whether any live session with an ID exists (this one included, when it is one).
bool IdSessionsLive();

// Closes the claim when one is held and sets it to null.
void ReleaseClaim(Claim* claim);
