// Finding the display's COM port: the USB enumeration of its installed instances, checked
// against the serial device map of the ports that exist now, and the ID query on a candidate.
#pragma once
#include <windows.h>
#include <stdint.h>

#include "link/win32_failure.h"
#include "portable/port_path.h"

// Wide characters in an instance's key name, the terminator included.
enum { InstanceNameChars = 256 };

// What the walk made of one installed instance.
enum InstanceVerdict {
  InstanceIsCandidate,       // its port is present and served by its own driver
  InstanceKeyUnreadable,     // the instance key could not be opened
  InstanceServiceMissing,    // no Service text (missing, wrong type or too long)
  InstanceParametersMissing, // no Device Parameters key
  InstancePortNameMissing,   // no PortName text (missing, wrong type or too long)
  InstancePortNotPresent,    // the port is not in the serial device map: unplugged
  InstanceOtherDriver,       // the map serves the port through another driver's device
  InstanceBadPortNumber,     // the PortName holds no usable port number
  // Set by the driver's walk, not by FindDisplays: another live session claims the instance, or
  // its display answered with an ID that another live session claims (claim.h).
  InstanceOfAnotherSession,
  // Set by the driver's walk without an ID: its port did not open (another program holds it).
  InstancePortNotOpened,
};

// The verdict as the list mode and the trace write it: "candidate", or "passed over: " and why.
const char* VerdictText(InstanceVerdict verdict);

// One instance as the walk saw it. The texts are empty where the walk did not get that far,
// and live only for the duration of the visit.
struct DeviceInstance {
  const wchar_t* KeyName;
  const wchar_t* Service;
  const wchar_t* PortName;
  const wchar_t* MapDeviceName; // name of the map value whose data is the port
  const wchar_t* CandidatePath; // "\\.\COMn" for a candidate
  InstanceVerdict Verdict;
};

// Called for every instance in enumeration order. Returns true to end the pass.
typedef bool (*InstanceVisitor)(const DeviceInstance* instance, void* context);
// Called after each pass. Returns true to walk the instances once more.
typedef bool (*WalkAgainCheck)(void* context);

// Which registry list the walk could not open.
enum DiscoveryKeys {
  DiscoveryKeysOpened,
  EnumerationKeyFailed, // the enumeration key of the display's USB ID
  SerialMapFailed,      // the serial device map
};

// Opens the enumeration key of the display's USB ID and the serial device map, walks the
// instances under the first, checking each against the second, calls `visit` for each, and
// closes both keys before it returns. When `again` is not null and returns true after a pass,
// the instances are walked once more with the same keys. Returns DiscoveryKeysOpened, or which
// key did not open, with RegOpenKeyExW's failure in `*failure` (nothing is visited then; a key
// that does not exist fails with ERROR_FILE_NOT_FOUND).
DiscoveryKeys FindDisplays(InstanceVisitor visit, void* context, WalkAgainCheck again = NULL,
                           Win32Failure* failure = NULL);

// How far a probe got, for the trace.
struct ProbeAnswer {
  // The call that ended the probe short of an answer: CreateFileW (the port did not open),
  // WriteFile (the query was not sent) or ReadFile (the answer's read failed); NoCallFailed
  // when none did. A flush that fails after the whole query is not one: the answer decides.
  Win32Failure Failure;
  bool QuerySent;    // the whole query was written
  DWORD AnswerBytes; // bytes of the two-byte answer that came
};

// Whether the probe got a whole answer to its query.
inline bool AnsweredWhole(const ProbeAnswer& answer) {
  return answer.QuerySent && answer.AnswerBytes == 2;
}

// Opens `path`, drains what the device sent unasked, sends the ID query and reads the two-byte
// answer. Returns true with `*id` set when a whole answer came. The port is closed, but for a
// whole answer when `kept` is not null: then it stays open in `*kept`, which is
// INVALID_HANDLE_VALUE in every other case. `*answer`, when `answer` is not null, tells how far
// the probe got.
bool ProbeDeviceId(const wchar_t* path, uint16_t* id, ProbeAnswer* answer = NULL,
                   HANDLE* kept = NULL);

// On an open port: sends the ID query (one write, then one flush, whatever the flush gives) and
// reads the two-byte answer at the read timeout (30 ms), with no drain before it. Returns true
// with `*id` set when a whole answer came; the port stays open. `*answer`, when `answer` is not
// null, tells how far the query got.
bool QueryDeviceId(HANDLE port, uint16_t* id, ProbeAnswer* answer = NULL);
