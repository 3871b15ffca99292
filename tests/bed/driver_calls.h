// The driver's calls of Windows, counted as it makes them, a clock for the driver that the test
// sets, and calls that fail the way Windows fails them; for KORVANE.dll as Driver() loads it and
// for further copies of it that a test loads. All work by pointing the loaded KORVANE.dll's
// imports at forwarding functions of the test program; every call still reaches the real Windows
// function, except GetTickCount while the test clock is on and a call that the test made fail.
#pragma once
#include <windows.h>

#include <vector>

struct DriverCalls {
  LONG PortOpens;   // CreateFileW of a COM port
  LONG Walks;       // opens of the display's enumeration key: an Init or a recovery attempt
  LONG HandleCalls; // WriteFile, FlushFileBuffers and ReadFile, on any handle
};

// Installs the forwarding functions (once) and returns the counts so far.
DriverCalls CountDriverCalls();

// Installs the same forwarding functions in another loaded copy of the driver: its calls add to
// the same counts, and the same clock and failures apply to it.
void RedirectDriverCalls(HMODULE module);

// While on, a CreateFileW of a COM port that a driver copy still holds open fails with 5
// (ERROR_ACCESS_DENIED), as Windows refuses a second open of an open port (Wine does not).
void RefuseSharedPortOpens(bool on);
// How many opens were refused so far.
LONG SharedPortOpensRefused();
// How many COM port handles the driver copies hold open now.
LONG PortsHeldOpen();

// While `log` is set, the byte count of each of the driver's WriteFile calls is added to it, in
// order (for one calling thread); null stops it.
void LogDriverWrites(std::vector<DWORD>* log);

// From now on the driver's GetTickCount returns `now`, until UseRealClock.
void UseTestClock(DWORD now);
void AdvanceTestClock(DWORD ms);
void UseRealClock();

// The Windows calls that a test can make fail.
// CreateMutex: CreateMutexW, with which the driver claims a display (it returns null then).
enum class FailingCall { CreateFile, WriteFile, FlushFileBuffers, ReadFile, CreateMutex };

// From now on the next `times` calls of `call` (CreateFileW: of a COM port; the others: on any
// handle; CreateMutexW: any) fail with `error` as Windows fails them, without reaching Wine: the
// call returns INVALID_HANDLE_VALUE or FALSE, its count written or read is 0, and GetLastError
// gives `error`. A negative `times` fails every call until StopFailing. Each of the calls has its
// own failure, so that, say, a write and every later open can fail together; a new failure of the
// same call replaces the old one. StopFailing ends them all.
void FailDriverCalls(FailingCall call, DWORD error, int times = 1);
void StopFailing();
// How many calls the current failure of `call` has failed so far; and of all of them.
LONG FailedDriverCalls(FailingCall call);
LONG FailedDriverCalls();
