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
// The last COM port handle that a driver copy's CreateFileW got (null before the first).
HANDLE LastPortOpened();

// While `log` is set, the byte count of each of the driver's WriteFile calls is added to it, in
// order (for one calling thread); null stops it.
void LogDriverWrites(std::vector<DWORD>* log);

// From now on the driver's GetTickCount returns `now`, until UseRealClock.
void UseTestClock(DWORD now);
void AdvanceTestClock(DWORD ms);
void UseRealClock();
// What the driver's GetTickCount returns now.
DWORD DriverClock();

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

// ---- A port that refuses to open again for a while after it was closed ----
// While `ms` is not 0, a CreateFileW of a COM port that a driver copy closed less than `ms` ms
// ago (by the real clock, whatever the test clock says, but while the waits are virtual:
// MakeDriverWaitsVirtual) fails with 5 (ERROR_ACCESS_DENIED), as
// some USB serial drivers refuse a reopen until they have finished the close. 0 ends it.
void RefuseReopensFor(DWORD ms);
// How many opens were refused so far.
LONG ReopensRefused();

// ---- Claim objects that this process may not open ----
// From now on the driver copies' CreateMutexW and OpenMutexW of the object `name` fail with 5
// (ERROR_ACCESS_DENIED), as Windows refuses a named object whose DACL does not let this process
// in (another user's or a service's, or one that a program made to deny everyone); Wine lets
// every process of the same user in. Up to 16 names at a time; null ends them all.
void DenyNamedObject(const wchar_t* name);

// ---- A debug-output viewer that runs but does not take lines ----
// While `ms` is not 0, each OutputDebugStringW of KORVANE.dll (as Driver() loads it) waits `ms`
// before it passes the line on, as Windows' OutputDebugStringW waits up to about 10 s for a busy
// viewer's buffer. While the test clock is on, each such wait moves it on by `ms` (the whole
// stall, even one that StallTraceOutput(0) ends early), and while the waits are virtual too
// (MakeDriverWaitsVirtual) the line is passed on at once: a test plays minutes of a stuck viewer
// in moments. 0 ends it and lets every waiting call go on at once.
void StallTraceOutput(DWORD ms);
// How many of the driver's OutputDebugStringW calls are waiting at this moment; and how many
// reached the play since StallTraceOutput was first called, stalled or not.
LONG TraceOutputsWaiting();
LONG TraceOutputsMade();

// ---- Line settings that another program left on the port ----
// While `left` is not null, the driver's GetCommState gives a copy of *left and returns TRUE, as
// for a port on which another program (a terminal program) left its settings, and each
// SetCommState of the driver is kept for TakeCommStatesSet and returns TRUE without reaching
// Wine, so that the port keeps the settings it has. Null ends it.
void LeaveLineSettings(const DCB* left);
// The DCBs that the driver's SetCommState calls were given while the play was on, in order, and
// forgets them.
std::vector<DCB> TakeCommStatesSet();

// ---- A write cut half-way, a display that takes no bytes, a flush that does not return ----
// Plays of their own beside the failures above; StopFailing ends them too.

// The next `times` writes of more than `sent` bytes (a negative `times`: every one until
// StopFailing) send their first `sent` bytes to the port for real, so that the display gets
// them, and then fail with `error`, reporting `reported` bytes written: a write that the USB
// serial driver gives up half-way while the display stays attached (Windows may report 0 for a
// write that sent part). With an `error` of 0 the write succeeds instead, short: a write whose
// timeout ran out after the display took `sent` bytes.
void CutDriverWrites(DWORD sent, DWORD error, DWORD reported, int times = 1);

// Until StopFailing, every write sends nothing, waits out its whole write timeout (10 ms a byte
// plus 100 ms) and then comes back short with 0 bytes written, or fails with ERROR_SEM_TIMEOUT
// (121) when `fails`: a display that takes no bytes, as Windows' own USB serial driver shows it.
void StallDriverWrites(bool fails);

// The next `times` flushes wait `ms` before they reach Wine (a negative `times`: every one until
// StopFailing): a device that stops reading, under a flush that has no timeout.
void BlockDriverFlushes(DWORD ms, int times = 1);

// How many writes the cut and the stall plays, and flushes the flush play, have played so far.
LONG PlayedDriverCalls();
// The milliseconds that the stall play and the flush play have waited so far, all threads
// together: what a display that takes no bytes cost the driver's calls in write timeouts.
LONG PlayedDriverWaitMs();

// ---- Waits that take no time ----
// While on, and while the test clock is on, each Sleep of the driver and each wait of the stall,
// the flush and the viewer plays moves the test clock on by its length and returns at once: a
// test plays minutes of an unwell display in moments, and the clock shows what the host's calls
// would have waited. For one calling thread (the clock is the process's); StopFailing does not
// end it.
void MakeDriverWaitsVirtual(bool on);

// ---- The driver's own waits ----
// While `log` is set, each Sleep of the driver (its quiet after a cut write, a paced key read, a
// refused reopen tried again) is added to it, in order, with whether the session lock was held at
// that moment; null stops it. With `probeLock`, each Sleep first asks, on a thread of its own,
// for DISPLAYDLL_ReadKey (which changes nothing while the driver is closed, or lost with no
// attempt due) and waits until that call has either returned or begun to wait for the session:
// the lock was held when it waits. No wall time decides it.
struct DriverSleep {
  DWORD Ms;
  bool LockHeld; // false unless probed
};
void LogDriverSleeps(std::vector<DriverSleep>* log, bool probeLock = false);
