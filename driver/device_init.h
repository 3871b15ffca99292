// Finding, probing and opening the display: the body of DISPLAYDLL_Init, and finding the same
// display again after it was lost.
#pragma once
#include <windows.h>
#include <stdint.h>

#include "driver/init_messages.h"
#include "link/discovery.h"

// What a successful Init found, so that the display can be found again when it comes back.
struct SessionTarget {
  int32_t RequestedId;                 // AnyDeviceId, or the ID that picked the instance
  wchar_t Instance[InstanceNameChars]; // the enumeration subkey that answered with it
};

// The host's text for registry lists that did not open, formatted into `message`
// (`messageBytes` bytes) where it carries the error code.
inline const char* KeysFailureText(DiscoveryStatus status, char* message, size_t messageBytes) {
  return FormatKeysFailure(message, messageBytes, status.Keys >= SerialMapMissing,
                           status.Keys == EnumerationKeyMissing || status.Keys == SerialMapMissing,
                           static_cast<unsigned long>(status.Error));
}

// A port opened for the session, and the target that it answers for.
struct OpenedDevice {
  HANDLE Port; // INVALID_HANDLE_VALUE when nothing was opened
  SessionTarget Target;
};

// Finds the device that `parameters` asks for and opens it into `*opened`. Returns null on
// success, or the failure text (formatted into `message`, `messageBytes` bytes, where it
// carries an error code) with `*opened` not written.
const char* InitializeDevice(const char* parameters, OpenedDevice* opened, char* message,
                             size_t messageBytes);

// One quiet look for the display that `target` names, with the same walk as Init but without a
// drain and without a failure text. The session's own instance is tried first, then every other
// present candidate in walk order; a candidate whose port cannot be opened is passed over, and
// each port is opened at most once. With an ID, each opened port is asked for its ID before
// anything else is sent, and only the port that answers with the session's ID is kept; without
// one, the first port that opens will do. Returns the opened port with `target` as it is then
// (the instance that was kept), or a Port of INVALID_HANDLE_VALUE.
OpenedDevice ReopenDevice(const SessionTarget* target);
