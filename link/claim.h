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
//
// A claim object that exists but that this process may not open (access denied) is another
// user's or a service's session's claim, or an object that some program made under the name to
// deny access: the two look the same from here, and both count as another session's. The calls
// that meet one tell its name and the error (ClaimHolder), so that the trace can say so.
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

// The object that made a claim another session's: its name as this process asked for it, and
// the error with which this process was refused it, or 0 when it opened (a session of the same
// user holds it). Every call that takes one sets its Error to 0 first; the name is written only
// when the claim is another session's.
struct ClaimHolder {
  wchar_t Name[MAX_PATH];
  DWORD Error;
};

// Takes the claim on the USB instance `keyName` into `*claim` (null unless ClaimTaken). An
// unavailable claim has CreateMutexW's failure in `*failure`; a key name too long for an object
// name is unavailable too, with the code that CreateMutexW gives such a name
// (ERROR_FILENAME_EXCED_RANGE), without the call. ClaimOfAnother tells in `*holder` the
// object that made it so.
ClaimResult ClaimInstance(const wchar_t* keyName, Claim* claim, Win32Failure* failure = NULL,
                          ClaimHolder* holder = NULL);

// Takes the claim on the ID `id` into `*claim` (null unless ClaimTaken), as ClaimInstance.
ClaimResult ClaimId(uint16_t id, Claim* claim, Win32Failure* failure = NULL,
                    ClaimHolder* holder = NULL);

// Whether another live session claims the ID `id`, with the object that tells it in `*holder`.
// A session's own claim counts: the caller asks only about IDs that are not its own.
bool IdIsClaimed(uint16_t id, ClaimHolder* holder = NULL);

// Joins the sessions with an ID: `*claim` gets the shared handle, or null when unavailable, with
// CreateMutexW's failure in `*failure`.
void JoinIdSessions(Claim* claim, Win32Failure* failure = NULL);
// Whether any live session with an ID exists (this one included, when it is one), with the
// object that tells it in `*holder`.
bool IdSessionsLive(ClaimHolder* holder = NULL);

// Closes the claim when one is held and sets it to null.
void ReleaseClaim(Claim* claim);
