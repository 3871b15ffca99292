/*
 * Redirects six of the driver's imports to wrappers that count calls, log write sizes, inject
 * failures or substitute the clock, and otherwise forward to the real functions. The public
 * functions that count, log, arm a failure or start the test clock install the wrappers first, on
 * first use. The wrappers and the public functions communicate through the globals below, and the
 * numeric ones are changed with interlocked operations.
 */
#include "tests/wine/driver_calls.h"

#include <cwchar>

#include "tests/wine/bed.h"
#include "tests/wine/import_hook.h"

namespace {

// Nothing here resets these, so the calls made by one step are the difference between two
// CountDriverCalls results. Calls that are made to fail are counted too.
volatile LONG PortOpens, Walks, HandleCalls;
volatile LONG TestClockOn, TestClockNow;
// One failure for each of the calls that can be made to fail, by FailingCall.
const int FailingCalls = 4;
struct CallFailure {
  // On arms the failure. TimesLeft is the number of calls still to fail: negative means no limit,
  // 0 means used up. Failed counts the failures delivered since the last arming.
  volatile LONG On, Error, TimesLeft, Failed;
};
CallFailure Failures[FailingCalls];
// Belongs to the caller of LogDriverWrites and must outlive its use here; null turns logging off.
std::vector<DWORD>* WriteLog;

// InstallOnce passes these to Redirect to receive the bound addresses, and the wrappers forward
// through them.
decltype(&CreateFileW) RealCreateFile;
decltype(&RegOpenKeyExW) RealRegOpenKey;
decltype(&WriteFile) RealWriteFile;
decltype(&FlushFileBuffers) RealFlushFileBuffers;
decltype(&ReadFile) RealReadFile;
decltype(&GetTickCount) RealGetTickCount;

// Whether this call of `call` is one that the test made fail; sets the error when it is.
bool FailsNow(FailingCall call) {
  CallFailure& failure = Failures[static_cast<int>(call)];
  if (!failure.On)
    return false;
  // The exchange lets each remaining failure be claimed once. With TimesLeft 2, two threads may
  // both read 2; one stores 1, the other's exchange fails and it rereads 1 and stores 0. A third
  // call then reads 0 and goes through. A negative count is never decremented.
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

HANDLE WINAPI CountedCreateFile(LPCWSTR path, DWORD access, DWORD share,
                                LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                                HANDLE templateFile) {
  // The prefix \\.\COM is 7 characters and is matched case-sensitively. Other paths go straight to
  // the real function, neither counted nor failed.
  if (path && std::wcsncmp(path, L"\\\\.\\COM", 7) == 0) {
    InterlockedIncrement(&PortOpens);
    if (FailsNow(FailingCall::CreateFile))
      return INVALID_HANDLE_VALUE;
  }
  return RealCreateFile(path, access, share, security, disposition, flags, templateFile);
}

LONG WINAPI CountedRegOpenKey(HKEY key, LPCWSTR path, DWORD options, REGSAM access, PHKEY result) {
  // Only an exact match counts as a walk, so opening a subkey below that path does not.
  if (path && std::wcscmp(path, EnumerationKeyPath) == 0)
    InterlockedIncrement(&Walks);
  return RealRegOpenKey(key, path, options, access, result);
}

BOOL WINAPI CountedWriteFile(HANDLE file, LPCVOID bytes, DWORD count, LPDWORD written,
                             LPOVERLAPPED overlapped) {
  InterlockedIncrement(&HandleCalls);
  // Logs the size asked for, before the failure check, so a write that is made to fail appears in
  // the log as well.
  if (WriteLog)
    WriteLog->push_back(count);
  if (FailsNow(FailingCall::WriteFile)) {
    // A failed write reports no bytes, so the caller cannot read a stale count. The pointer may be
    // null, as it can be for overlapped calls.
    if (written)
      *written = 0;
    return FALSE;
  }
  return RealWriteFile(file, bytes, count, written, overlapped);
}

BOOL WINAPI CountedFlushFileBuffers(HANDLE file) {
  InterlockedIncrement(&HandleCalls);
  if (FailsNow(FailingCall::FlushFileBuffers))
    return FALSE;
  return RealFlushFileBuffers(file);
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

DWORD WINAPI DriverTickCount() {
  return TestClockOn ? static_cast<DWORD>(TestClockNow) : RealGetTickCount();
}

template <typename Function>
void Redirect(const char* library, const char* name, Function replacement, Function* real) {
  RedirectOrExit(Driver().Module, library, name, replacement, real);
}

void InstallOnce() {
  // The imports are redirected once only: a second pass could take a wrapper's own address for the
  // real function, and the wrapper would then call itself without end.
  static bool installed = false;
  if (installed)
    return;
  installed = true;
  Redirect("KERNEL32.dll", "CreateFileW", &CountedCreateFile, &RealCreateFile);
  Redirect("ADVAPI32.dll", "RegOpenKeyExW", &CountedRegOpenKey, &RealRegOpenKey);
  Redirect("KERNEL32.dll", "WriteFile", &CountedWriteFile, &RealWriteFile);
  Redirect("KERNEL32.dll", "FlushFileBuffers", &CountedFlushFileBuffers, &RealFlushFileBuffers);
  Redirect("KERNEL32.dll", "ReadFile", &CountedReadFile, &RealReadFile);
  Redirect("KERNEL32.dll", "GetTickCount", &DriverTickCount, &RealGetTickCount);
}

} // namespace

DriverCalls CountDriverCalls() {
  InstallOnce();
  DriverCalls calls = {PortOpens, Walks, HandleCalls};
  return calls;
}

void LogDriverWrites(std::vector<DWORD>* log) {
  InstallOnce();
  WriteLog = log;
}

void UseTestClock(DWORD now) {
  InstallOnce();
  // The time is stored before the clock is switched on, so the driver cannot read an old test time
  // in between.
  InterlockedExchange(&TestClockNow, static_cast<LONG>(now));
  InterlockedExchange(&TestClockOn, 1);
}

void AdvanceTestClock(DWORD ms) {
  // Does not switch the test clock on. The sum wraps at 32 bits as the real tick count does:
  // 0xFFFFFFF0 advanced by 0x20 reads 0x10.
  InterlockedExchangeAdd(&TestClockNow, static_cast<LONG>(ms));
}

void UseRealClock() {
  InterlockedExchange(&TestClockOn, 0);
}

void FailDriverCalls(FailingCall call, DWORD error, int times) {
  InstallOnce();
  CallFailure& failure = Failures[static_cast<int>(call)];
  // Disarmed first and armed last, so a call that starts in between goes through instead of
  // failing with half-changed settings.
  InterlockedExchange(&failure.On, 0);
  InterlockedExchange(&failure.Error, static_cast<LONG>(error));
  InterlockedExchange(&failure.TimesLeft, times);
  InterlockedExchange(&failure.Failed, 0);
  InterlockedExchange(&failure.On, 1);
}

void StopFailing() {
  // The Failed counts are left alone, so a test can still read them after stopping; arming the
  // same call again clears its count.
  for (CallFailure& failure : Failures)
    InterlockedExchange(&failure.On, 0);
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
