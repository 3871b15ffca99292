// Finding, probing and opening the display: the body of DISPLAYDLL_Init, and finding the same
// display again after it was lost.
#pragma once
#include <windows.h>
#include <stdint.h>

#include "portable/init_messages.h"
#include "link/claim.h"
#include "link/discovery.h"

// What the session claims (claim.h), from Init until Done or the next Init, while the display is
// there and while it is lost: without an ID, the instance it opened; with one, its ID and its
// share of the ID sessions. Each is null where the session holds no such claim.
struct SessionClaims {
  Claim Instance;
  Claim Id;
  Claim IdSessions;
};

// What a successful Init found, so that the display can be found again when it comes back.
struct SessionTarget {
  int32_t RequestedId;                 // AnyDeviceId, or the ID that picked the instance
  wchar_t Instance[InstanceNameChars]; // the enumeration subkey that answered with it
  SessionClaims Claims;
};

// Closes every claim in `claims`.
void ReleaseClaims(SessionClaims* claims);

// The host's text for the registry list `keys` that did not open with `failure`: the text of
// its absence for ERROR_FILE_NOT_FOUND, else the one that carries the code, formatted into
// `message` (`messageBytes` bytes).
inline const char* KeysFailureText(DiscoveryKeys keys, const Win32Failure& failure, char* message,
                                   size_t messageBytes) {
  return FormatKeysFailure(message, messageBytes, keys == SerialMapFailed,
                           failure.Code == ERROR_FILE_NOT_FOUND, failure.Code);
}

// A port opened for the session, and the target that it answers for.
struct OpenedDevice {
  HANDLE Port; // INVALID_HANDLE_VALUE when nothing was opened
  SessionTarget Target;
  // Set by ReopenDevice alone: a port opened whose display took the ID query but gave no whole
  // answer to it, or did not take it.
  bool Unanswered;
};

// Finds the device that `parameters` asks for and opens it into `*opened`. Returns null on
// success, or the failure text (formatted into `message`, `messageBytes` bytes, where it
// carries an error code) with `*opened` not written. With an ID, the ID is claimed before the
// walk: an ID that another live session claims stops Init at once with the busy text, no
// display asked; else the port of the display that answers with the ID is kept open for the
// session. Without one, an instance that another session claims is passed over unopened, a
// candidate whose port does not open is passed over too, and while any session with an ID
// lives, each opened candidate is asked for its ID first and passed over when another session
// claims the ID that it answers with; the busy text comes when no candidate was taken and one
// was passed over for either reason. The opened target holds its claims.
const char* InitializeDevice(const char* parameters, OpenedDevice* opened, char* message,
                             size_t messageBytes);

// One quiet look for the display that `target` names, with the same walk as Init but without a
// drain and without a failure text. The session's own instance is tried first, then every other
// present candidate in walk order; a candidate whose port cannot be opened is passed over, and
// each port is opened at most once. With an ID, each opened port is asked for its ID before
// anything else is sent, and only the port that answers with the session's ID is kept; without
// one, the first port that opens will do, but for an instance that another session claims
// (passed over unopened) and, while any session with an ID lives, a display that answers the ID
// query with an ID that another session claims, or gives it no whole answer. Returns the opened
// port with `target` as it is then (the instance that was kept, its claim moved there), or a
// Port of INVALID_HANDLE_VALUE with the claims of `target` as they were; either way with
// Unanswered.
OpenedDevice ReopenDevice(const SessionTarget* target);

// Whether the instance that `target` names is present now: a walk of the registry alone, no port
// opened and no line traced. Where a registry list does not open, it is not: no attempt could
// find it either.
bool TargetInstancePresent(const SessionTarget* target);
