#include "tests/bed/driver_calls.h"

#include <cwchar>

#include "tests/bed/bed.h"
#include "tests/bed/import_hook.h"
#include "tests/bed/line_timing.h"

namespace {

volatile LONG PortOpens, Walks, HandleCalls;
// One failure for each of the calls that can be made to fail, by FailingCall.
const int FailingCalls = 5;
// A negative TimesLeft has no end, and 0 means used up even while On is still 1. Failed counts
// since FailDriverCalls last set this failure.
struct CallFailure {
  volatile LONG On, Error, TimesLeft, Failed;
};
CallFailure Failures[FailingCalls];
volatile LONG RefuseShared, RefusedOpens;
std::vector<DWORD>* WriteLog;

// The COM ports that the driver copies hold open, by handle; guarded by OpenPortsGuard.
struct OpenPort {
  // Null marks a free entry. Its old Path is left in place, so a path match counts only while the
  // handle is not null.
  HANDLE Handle;
  wchar_t Path[32];
};
OpenPort OpenPorts[16];
HANDLE LastOpenedPort; // the last COM port handle that a driver copy got
SRWLOCK OpenPortsGuard = SRWLOCK_INIT;

// The plays of a cut write, a stalled display and a blocked flush (driver_calls.h); each is on
// while its TimesLeft is not 0.
struct WritePlays {
  volatile LONG CutTimesLeft, CutSent, CutError, CutReported;
  volatile LONG StallOn, StallFails;
  volatile LONG FlushTimesLeft, FlushMs;
  volatile LONG Played, WaitedMs;
};
WritePlays Plays;

// A wait of a play, or of the driver: real, or the test clock moved on (MakeDriverWaitsVirtual).
void Wait(DWORD ms, void(WINAPI* sleep)(DWORD));

decltype(&CreateFileW) RealCreateFile;
decltype(&RegOpenKeyExW) RealRegOpenKey;
decltype(&WriteFile) RealWriteFile;
decltype(&FlushFileBuffers) RealFlushFileBuffers;
decltype(&ReadFile) RealReadFile;
decltype(&GetTickCount) RealGetTickCount;
decltype(&CloseHandle) RealCloseHandle;
decltype(&CreateMutexW) RealCreateMutex;
decltype(&OpenMutexW) RealOpenMutex;

// ---- Claim objects that this process may not open (DenyNamedObject) ----
wchar_t DeniedNames[16][MAX_PATH]; // empty: a free entry
SRWLOCK DeniedNameGuard = SRWLOCK_INIT;

// Whether the play refuses the object `name`; sets the error when it does.
bool Denies(LPCWSTR name) {
  AcquireSRWLockShared(&DeniedNameGuard);
  bool denied = false;
  for (const wchar_t* deniedName : DeniedNames)
    denied = denied || (name && deniedName[0] != L'\0' && std::wcscmp(deniedName, name) == 0);
  ReleaseSRWLockShared(&DeniedNameGuard);
  if (denied)
    SetLastError(ERROR_ACCESS_DENIED);
  return denied;
}

// ---- A port that refuses to open again for a while after it was closed (RefuseReopensFor) ----
volatile LONG RefuseReopenMs, RefusedReopens;
// When each COM port that a driver copy held was last closed, by the real clock; guarded by
// ClosedPortsGuard.
struct ClosedPort {
  wchar_t Path[32];
  DWORD Tick;
};
ClosedPort ClosedPorts[64];
SRWLOCK ClosedPortsGuard = SRWLOCK_INIT;

volatile LONG VirtualWaits;
volatile LONG TestClockOn, TestClockNow;

// The clock of the refused reopens: the real one, or the test clock while the waits are virtual.
DWORD ReopenClock() {
  return VirtualWaits && TestClockOn ? static_cast<DWORD>(TestClockNow) : GetTickCount();
}

void NoteClosedPort(const wchar_t* path) {
  AcquireSRWLockExclusive(&ClosedPortsGuard);
  // The entries fill from the first and are never emptied: the first that is free or of this
  // port is its own. In a full table the port closed longest ago gives its entry.
  ClosedPort* entry = nullptr;
  for (ClosedPort& closed : ClosedPorts)
    if (!entry && (closed.Path[0] == L'\0' || _wcsicmp(closed.Path, path) == 0))
      entry = &closed;
  const DWORD now = ReopenClock();
  if (!entry) {
    entry = &ClosedPorts[0];
    for (ClosedPort& closed : ClosedPorts)
      if (now - closed.Tick > now - entry->Tick)
        entry = &closed;
  }
  std::wcscpy(entry->Path, path);
  entry->Tick = now;
  ReleaseSRWLockExclusive(&ClosedPortsGuard);
}

// Whether the play refuses this open of `path`; sets the error when it does.
bool RefusesReopen(const wchar_t* path) {
  const DWORD refuseMs = static_cast<DWORD>(RefuseReopenMs);
  if (refuseMs == 0)
    return false;
  AcquireSRWLockExclusive(&ClosedPortsGuard);
  bool refused = false;
  for (const ClosedPort& closed : ClosedPorts)
    refused = refused || (closed.Path[0] != L'\0' && _wcsicmp(closed.Path, path) == 0 &&
                          ReopenClock() - closed.Tick < refuseMs);
  ReleaseSRWLockExclusive(&ClosedPortsGuard);
  if (refused) {
    InterlockedIncrement(&RefusedReopens);
    SetLastError(ERROR_ACCESS_DENIED);
  }
  return refused;
}

// ---- A debug-output viewer that runs but does not take lines (StallTraceOutput) ----
volatile LONG TraceStallMs, TraceOutputsStuck, TraceOutputsSeen;
HANDLE TraceStallEnded; // set while no stall is played
decltype(&OutputDebugStringW) PassedOnOutputDebugString;

void WINAPI StalledOutputDebugString(LPCWSTR text) {
  InterlockedIncrement(&TraceOutputsSeen);
  const DWORD stallMs = static_cast<DWORD>(TraceStallMs);
  if (stallMs != 0) {
    InterlockedIncrement(&TraceOutputsStuck);
    if (!VirtualWaits || !TestClockOn)
      WaitForSingleObject(TraceStallEnded, stallMs);
    if (TestClockOn)
      InterlockedExchangeAdd(&TestClockNow, static_cast<LONG>(stallMs));
    InterlockedDecrement(&TraceOutputsStuck);
  }
  PassedOnOutputDebugString(text);
}

// ---- Line settings that another program left on the port (LeaveLineSettings) ----
decltype(&GetCommState) RealGetCommState;
decltype(&SetCommState) RealSetCommState;
SRWLOCK LeftSettingsGuard = SRWLOCK_INIT; // guards the three below
bool SettingsLeft;
DCB LeftSettings;
std::vector<DCB> SettingsSet;

BOOL WINAPI LeftGetCommState(HANDLE file, LPDCB dcb) {
  AcquireSRWLockExclusive(&LeftSettingsGuard);
  const bool left = SettingsLeft;
  if (left && dcb)
    *dcb = LeftSettings;
  ReleaseSRWLockExclusive(&LeftSettingsGuard);
  return left ? TRUE : RealGetCommState(file, dcb);
}

BOOL WINAPI KeptSetCommState(HANDLE file, LPDCB dcb) {
  AcquireSRWLockExclusive(&LeftSettingsGuard);
  const bool left = SettingsLeft;
  if (left && dcb)
    SettingsSet.push_back(*dcb);
  ReleaseSRWLockExclusive(&LeftSettingsGuard);
  return left ? TRUE : RealSetCommState(file, dcb);
}

// Whether this call of `call` is one that the test made fail; sets the error when it is.
bool FailsNow(FailingCall call) {
  CallFailure& failure = Failures[static_cast<int>(call)];
  if (!failure.On)
    return false;
  // Several threads may ask at once, so each takes its turn by compare-exchange and tries again
  // when another changed the count first. With TimesLeft at 2, two calls go 2 to 1 and 1 to 0 and
  // fail, and the third sees 0 and goes through. A negative count is left as it is.
  for (;;) {
    LONG left = failure.TimesLeft;
    if (left == 0)
      return false;
    if (left < 0 || InterlockedCompareExchange(&failure.TimesLeft, left - 1, left) == left)
      break;
  }
  InterlockedIncrement(&failure.Failed);
  SetLastError(static_cast<DWORD>(failure.Error));
  return true;
}

// Takes one of a play's `*timesLeft` (negative: without end); false when none is left.
bool TakePlay(volatile LONG* timesLeft) {
  for (;;) {
    LONG left = *timesLeft;
    if (left == 0)
      return false;
    if (left < 0 || InterlockedCompareExchange(timesLeft, left - 1, left) == left)
      break;
  }
  InterlockedIncrement(&Plays.Played);
  return true;
}

// Plays the write when a play is on: `*result` is then what the write returns.
bool PlayedWrite(HANDLE file, LPCVOID bytes, DWORD count, LPDWORD written, BOOL* result);

HANDLE WINAPI CountedCreateFile(LPCWSTR path, DWORD access, DWORD share,
                                LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                                HANDLE templateFile) {
  if (!path || std::wcsncmp(path, L"\\\\.\\COM", 7) != 0)
    return RealCreateFile(path, access, share, security, disposition, flags, templateFile);
  InterlockedIncrement(&PortOpens);
  if (FailsNow(FailingCall::CreateFile) || RefusesReopen(path))
    return INVALID_HANDLE_VALUE;
  AcquireSRWLockExclusive(&OpenPortsGuard);
  OpenPort* free = nullptr;
  bool held = false;
  for (OpenPort& port : OpenPorts) {
    if (port.Handle == nullptr && !free)
      free = &port;
    held = held || (port.Handle != nullptr && _wcsicmp(port.Path, path) == 0);
  }
  HANDLE opened = INVALID_HANDLE_VALUE;
  if (held && RefuseShared) {
    InterlockedIncrement(&RefusedOpens);
    SetLastError(ERROR_ACCESS_DENIED);
  } else {
    opened = RealCreateFile(path, access, share, security, disposition, flags, templateFile);
    if (opened != INVALID_HANDLE_VALUE)
      LastOpenedPort = opened;
    if (opened != INVALID_HANDLE_VALUE && free && std::wcslen(path) < 32) {
      free->Handle = opened;
      std::wcscpy(free->Path, path);
    }
  }
  ReleaseSRWLockExclusive(&OpenPortsGuard);
  return opened;
}

BOOL WINAPI TrackedCloseHandle(HANDLE handle) {
  AcquireSRWLockExclusive(&OpenPortsGuard);
  for (OpenPort& port : OpenPorts) {
    if (port.Handle == handle) {
      // The entry is freed before the real close and under the guard. Once closed, the handle
      // value can be given out again, and clearing afterwards could then wipe the entry of a newer
      // open.
      port.Handle = nullptr;
      NoteClosedPort(port.Path);
    }
  }
  ReleaseSRWLockExclusive(&OpenPortsGuard);
  return RealCloseHandle(handle);
}

LONG WINAPI CountedRegOpenKey(HKEY key, LPCWSTR path, DWORD options, REGSAM access, PHKEY result) {
  if (path && std::wcscmp(path, EnumerationKeyPath) == 0)
    InterlockedIncrement(&Walks);
  return RealRegOpenKey(key, path, options, access, result);
}

BOOL WINAPI CountedWriteFile(HANDLE file, LPCVOID bytes, DWORD count, LPDWORD written,
                             LPOVERLAPPED overlapped) {
  InterlockedIncrement(&HandleCalls);
  if (WriteLog)
    WriteLog->push_back(count);
  if (FailsNow(FailingCall::WriteFile)) {
    if (written)
      *written = 0;
    return FALSE;
  }
  BOOL played = FALSE;
  if (PlayedWrite(file, bytes, count, written, &played))
    return played;
  return RealWriteFile(file, bytes, count, written, overlapped);
}

BOOL WINAPI CountedFlushFileBuffers(HANDLE file) {
  InterlockedIncrement(&HandleCalls);
  if (FailsNow(FailingCall::FlushFileBuffers))
    return FALSE;
  if (Plays.FlushTimesLeft != 0 && TakePlay(&Plays.FlushTimesLeft)) {
    InterlockedExchangeAdd(&Plays.WaitedMs, Plays.FlushMs);
    Wait(static_cast<DWORD>(Plays.FlushMs), Sleep);
  }
  return RealFlushFileBuffers(file);
}

bool PlayedWrite(HANDLE file, LPCVOID bytes, DWORD count, LPDWORD written, BOOL* result) {
  if (Plays.CutTimesLeft != 0 && count > static_cast<DWORD>(Plays.CutSent) &&
      TakePlay(&Plays.CutTimesLeft)) {
    DWORD sent = 0;
    RealWriteFile(file, bytes, static_cast<DWORD>(Plays.CutSent), &sent, nullptr);
    if (written)
      *written = static_cast<DWORD>(Plays.CutReported);
    *result = Plays.CutError == 0 ? TRUE : FALSE;
    if (!*result)
      SetLastError(static_cast<DWORD>(Plays.CutError));
    return true;
  }
  if (Plays.StallOn) {
    InterlockedIncrement(&Plays.Played);
    InterlockedExchangeAdd(&Plays.WaitedMs,
                           static_cast<LONG>(WriteConstantMs + WritePerByteMs * count));
    Wait(WriteConstantMs + WritePerByteMs * count, Sleep);
    if (written)
      *written = 0;
    *result = Plays.StallFails ? FALSE : TRUE;
    if (Plays.StallFails)
      SetLastError(ERROR_SEM_TIMEOUT);
    return true;
  }
  return false;
}

BOOL WINAPI CountedReadFile(HANDLE file, LPVOID bytes, DWORD count, LPDWORD read,
                            LPOVERLAPPED overlapped) {
  InterlockedIncrement(&HandleCalls);
  if (FailsNow(FailingCall::ReadFile)) {
    if (read)
      *read = 0;
    return FALSE;
  }
  return RealReadFile(file, bytes, count, read, overlapped);
}

HANDLE WINAPI FailingCreateMutex(LPSECURITY_ATTRIBUTES security, BOOL owned, LPCWSTR name) {
  if (FailsNow(FailingCall::CreateMutex) || Denies(name))
    return NULL;
  return RealCreateMutex(security, owned, name);
}

// ---- The driver's own waits (LogDriverSleeps) ----
std::vector<DriverSleep>* SleepLog;
volatile LONG ProbeSleeps;
SRWLOCK SleepLogGuard = SRWLOCK_INIT;
decltype(&Sleep) RealSleep;
decltype(&SleepConditionVariableSRW) RealSleepConditionVariable;
// The thread that asks for the session while another sleeps, and what it sets once it waits.
volatile DWORD ProbeThreadId;
HANDLE ProbeWaits;
std::vector<HANDLE> ProbeThreads; // to be awaited once the log stops; guarded by SleepLogGuard

DWORD WINAPI AskForTheSession(void*) {
  ProbeThreadId = GetCurrentThreadId();
  Driver().ReadKey();
  ProbeThreadId = 0;
  return 0;
}

// Whether a DISPLAYDLL_ReadKey made now has to wait for the session lock. The probe that did not
// wait has returned; one that waits goes on once the lock is released and is awaited later.
bool SessionLockHeld() {
  ResetEvent(ProbeWaits);
  HANDLE thread = CreateThread(NULL, 0, AskForTheSession, NULL, 0, NULL);
  if (!thread)
    return false;
  HANDLE either[2] = {thread, ProbeWaits};
  const bool held = WaitForMultipleObjects(2, either, FALSE, INFINITE) == WAIT_OBJECT_0 + 1;
  AcquireSRWLockExclusive(&SleepLogGuard);
  ProbeThreads.push_back(thread);
  ReleaseSRWLockExclusive(&SleepLogGuard);
  return held;
}

void WINAPI LoggedSleep(DWORD ms) {
  if (SleepLog && GetCurrentThreadId() != ProbeThreadId) {
    DriverSleep entry = {ms, ProbeSleeps != 0 && SessionLockHeld()};
    AcquireSRWLockExclusive(&SleepLogGuard);
    if (SleepLog)
      SleepLog->push_back(entry);
    ReleaseSRWLockExclusive(&SleepLogGuard);
  }
  Wait(ms, RealSleep);
}

BOOL WINAPI WatchedSleepConditionVariable(PCONDITION_VARIABLE condition, PSRWLOCK lock, DWORD ms,
                                          ULONG flags) {
  if (ProbeWaits && GetCurrentThreadId() == ProbeThreadId)
    SetEvent(ProbeWaits);
  return RealSleepConditionVariable(condition, lock, ms, flags);
}

HANDLE WINAPI DenyingOpenMutex(DWORD access, BOOL inherit, LPCWSTR name) {
  if (Denies(name))
    return NULL;
  return RealOpenMutex(access, inherit, name);
}

DWORD WINAPI DriverTickCount() {
  return TestClockOn ? static_cast<DWORD>(TestClockNow) : RealGetTickCount();
}

void Wait(DWORD ms, void(WINAPI* sleep)(DWORD)) {
  if (VirtualWaits && TestClockOn)
    InterlockedExchangeAdd(&TestClockNow, static_cast<LONG>(ms));
  else
    sleep(ms);
}

// Every copy's imports are bound to the same system functions; `*real` keeps the first binding.
template <typename Function>
void Redirect(HMODULE module, const char* library, const char* name, Function replacement,
              Function* real) {
  Function bound = nullptr;
  RedirectOrExit(module, library, name, replacement, &bound);
  if (!*real)
    *real = bound;
}

void RedirectAll(HMODULE module) {
  Redirect(module, "KERNEL32.dll", "CreateFileW", &CountedCreateFile, &RealCreateFile);
  Redirect(module, "ADVAPI32.dll", "RegOpenKeyExW", &CountedRegOpenKey, &RealRegOpenKey);
  Redirect(module, "KERNEL32.dll", "WriteFile", &CountedWriteFile, &RealWriteFile);
  Redirect(module, "KERNEL32.dll", "FlushFileBuffers", &CountedFlushFileBuffers,
           &RealFlushFileBuffers);
  Redirect(module, "KERNEL32.dll", "ReadFile", &CountedReadFile, &RealReadFile);
  Redirect(module, "KERNEL32.dll", "GetTickCount", &DriverTickCount, &RealGetTickCount);
  Redirect(module, "KERNEL32.dll", "CloseHandle", &TrackedCloseHandle, &RealCloseHandle);
  Redirect(module, "KERNEL32.dll", "CreateMutexW", &FailingCreateMutex, &RealCreateMutex);
  Redirect(module, "KERNEL32.dll", "GetCommState", &LeftGetCommState, &RealGetCommState);
  Redirect(module, "KERNEL32.dll", "SetCommState", &KeptSetCommState, &RealSetCommState);
  Redirect(module, "KERNEL32.dll", "Sleep", &LoggedSleep, &RealSleep);
  Redirect(module, "KERNEL32.dll", "SleepConditionVariableSRW", &WatchedSleepConditionVariable,
           &RealSleepConditionVariable);
  Redirect(module, "KERNEL32.dll", "OpenMutexW", &DenyingOpenMutex, &RealOpenMutex);
}

void InstallOnce() {
  static bool installed = false;
  if (installed)
    return;
  installed = true;
  RedirectAll(Driver().Module);
}

} // namespace

DriverCalls CountDriverCalls() {
  InstallOnce();
  DriverCalls calls = {PortOpens, Walks, HandleCalls};
  return calls;
}

void LogDriverWrites(std::vector<DWORD>* log) {
  InstallOnce();
  // The vector stays the caller's and must live until another log or null is set here.
  WriteLog = log;
}

void RedirectDriverCalls(HMODULE module) {
  InstallOnce();
  RedirectAll(module);
}

void RefuseSharedPortOpens(bool on) {
  InstallOnce();
  InterlockedExchange(&RefuseShared, on ? 1 : 0);
}

LONG SharedPortOpensRefused() {
  return RefusedOpens;
}

void RefuseReopensFor(DWORD ms) {
  InstallOnce();
  InterlockedExchange(&RefuseReopenMs, static_cast<LONG>(ms));
}

LONG ReopensRefused() {
  return RefusedReopens;
}

void DenyNamedObject(const wchar_t* name) {
  InstallOnce();
  AcquireSRWLockExclusive(&DeniedNameGuard);
  bool added = false;
  for (wchar_t* deniedName : DeniedNames) {
    if (!name)
      deniedName[0] = L'\0';
    else if (!added && deniedName[0] == L'\0' && std::wcslen(name) < MAX_PATH)
      added = std::wcscpy(deniedName, name) != nullptr;
  }
  ReleaseSRWLockExclusive(&DeniedNameGuard);
}

void StallTraceOutput(DWORD ms) {
  // The driver's import is pointed here once, after whatever else already points it elsewhere
  // (the trace capture), and passes each line on to that.
  if (!TraceStallEnded && ms == 0)
    return; // never played: nothing to end
  if (!TraceStallEnded) {
    // Manual reset, so one SetEvent lets all the waiting calls go; created set, as no stall is on
    // yet.
    TraceStallEnded = CreateEventW(NULL, TRUE, TRUE, NULL);
    RedirectOrExit(Driver().Module, "KERNEL32.dll", "OutputDebugStringW", &StalledOutputDebugString,
                   &PassedOnOutputDebugString);
  }
  // Starting resets the event before the time is published, so a call that sees the time has
  // something to wait on. Ending goes the other way round: the time is 0 before the event is set,
  // so later calls do not wait.
  if (ms != 0)
    ResetEvent(TraceStallEnded);
  InterlockedExchange(&TraceStallMs, static_cast<LONG>(ms));
  if (ms == 0)
    SetEvent(TraceStallEnded);
}

LONG TraceOutputsWaiting() {
  return TraceOutputsStuck;
}

LONG TraceOutputsMade() {
  return TraceOutputsSeen;
}

HANDLE LastPortOpened() {
  InstallOnce();
  AcquireSRWLockExclusive(&OpenPortsGuard);
  HANDLE port = LastOpenedPort;
  ReleaseSRWLockExclusive(&OpenPortsGuard);
  return port;
}

LONG PortsHeldOpen() {
  InstallOnce();
  LONG held = 0;
  AcquireSRWLockExclusive(&OpenPortsGuard);
  for (const OpenPort& port : OpenPorts)
    held += port.Handle != nullptr;
  ReleaseSRWLockExclusive(&OpenPortsGuard);
  return held;
}

void LeaveLineSettings(const DCB* left) {
  InstallOnce();
  AcquireSRWLockExclusive(&LeftSettingsGuard);
  SettingsLeft = left != nullptr;
  if (left)
    LeftSettings = *left;
  ReleaseSRWLockExclusive(&LeftSettingsGuard);
}

std::vector<DCB> TakeCommStatesSet() {
  AcquireSRWLockExclusive(&LeftSettingsGuard);
  std::vector<DCB> taken;
  taken.swap(SettingsSet);
  ReleaseSRWLockExclusive(&LeftSettingsGuard);
  return taken;
}

void UseTestClock(DWORD now) {
  InstallOnce();
  InterlockedExchange(&TestClockNow, static_cast<LONG>(now));
  InterlockedExchange(&TestClockOn, 1);
}

void AdvanceTestClock(DWORD ms) {
  // The sum wraps at 32 bits as a tick count does: 0xFFFFFFF0 advanced by 32 gives 0x10, so a test
  // can take the driver across the wrap.
  InterlockedExchangeAdd(&TestClockNow, static_cast<LONG>(ms));
}

void UseRealClock() {
  InterlockedExchange(&TestClockOn, 0);
}

DWORD DriverClock() {
  return DriverTickCount();
}

void FailDriverCalls(FailingCall call, DWORD error, int times) {
  InstallOnce();
  CallFailure& failure = Failures[static_cast<int>(call)];
  // Off while the fields change, so that a call arriving in between does not fail with the new
  // error and the old count.
  InterlockedExchange(&failure.On, 0);
  InterlockedExchange(&failure.Error, static_cast<LONG>(error));
  InterlockedExchange(&failure.TimesLeft, times);
  InterlockedExchange(&failure.Failed, 0);
  InterlockedExchange(&failure.On, 1);
}

void StopFailing() {
  // Failed and Played keep their values, so a test can read them afterwards. The refusals of
  // opens, the trace stall and the test clock have their own ends and are not touched.
  for (CallFailure& failure : Failures)
    InterlockedExchange(&failure.On, 0);
  InterlockedExchange(&Plays.CutTimesLeft, 0);
  InterlockedExchange(&Plays.StallOn, 0);
  InterlockedExchange(&Plays.FlushTimesLeft, 0);
}

LONG FailedDriverCalls(FailingCall call) {
  return Failures[static_cast<int>(call)].Failed;
}

LONG FailedDriverCalls() {
  LONG failed = 0;
  for (const CallFailure& failure : Failures)
    failed += failure.Failed;
  return failed;
}

void CutDriverWrites(DWORD sent, DWORD error, DWORD reported, int times) {
  InstallOnce();
  InterlockedExchange(&Plays.CutSent, static_cast<LONG>(sent));
  InterlockedExchange(&Plays.CutError, static_cast<LONG>(error));
  InterlockedExchange(&Plays.CutReported, static_cast<LONG>(reported));
  InterlockedExchange(&Plays.CutTimesLeft, times);
}

void StallDriverWrites(bool fails) {
  InstallOnce();
  InterlockedExchange(&Plays.StallFails, fails ? 1 : 0);
  InterlockedExchange(&Plays.StallOn, 1);
}

void BlockDriverFlushes(DWORD ms, int times) {
  InstallOnce();
  InterlockedExchange(&Plays.FlushMs, static_cast<LONG>(ms));
  InterlockedExchange(&Plays.FlushTimesLeft, times);
}

LONG PlayedDriverCalls() {
  return Plays.Played;
}

LONG PlayedDriverWaitMs() {
  return Plays.WaitedMs;
}

void MakeDriverWaitsVirtual(bool on) {
  InstallOnce();
  InterlockedExchange(&VirtualWaits, on ? 1 : 0);
}

void LogDriverSleeps(std::vector<DriverSleep>* log, bool probeLock) {
  InstallOnce();
  if (!ProbeWaits)
    ProbeWaits = CreateEventW(NULL, TRUE, FALSE, NULL);
  AcquireSRWLockExclusive(&SleepLogGuard);
  SleepLog = log;
  InterlockedExchange(&ProbeSleeps, probeLock ? 1 : 0);
  std::vector<HANDLE> threads;
  threads.swap(ProbeThreads);
  ReleaseSRWLockExclusive(&SleepLogGuard);
  for (HANDLE thread : threads) {
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  }
}
