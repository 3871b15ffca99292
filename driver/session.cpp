#include "driver/session.h"

#include <wchar.h>

#include "portable/attempt_clock.h"
#include "portable/requested_id.h"
#include "driver/trace.h"
#include "link/serial_port.h"
#include "portable/commands.h"
#include "portable/keys.h"

namespace {

// The one session. All zero, as it starts, it is a closed session (its target is set by the
// Init that opens one): it stays in the image's uninitialised data, nothing is allocated and
// nothing is to be freed at unload.
Session Current;

// A ticket lock: callers get the session in the order in which they asked for it, so that a
// thread that polls keys without pause cannot starve a thread that draws (a plain lock may go
// back to the thread that just released it). Static initialisation: no set-up call, nothing
// allocated, nothing to free at unload.
SRWLOCK TicketGuard = SRWLOCK_INIT;
CONDITION_VARIABLE TicketCalled = CONDITION_VARIABLE_INIT;
unsigned NextTicket, ServedTicket; // guarded by TicketGuard; they wrap around together

// The port failed: the device is gone. Its handle is closed at once, since a handle kept on a
// removed device can keep Windows from giving the device its COM number back. The first
// attempt of this loss is due at once, unless the display failed again soon after it came back
// more than once in a row (attempt_clock.h): then it waits as the next attempts do.
void LoseDisplay(const Win32Failure* failure) {
  ClosePort(Current.Port);
  Current.Port = NULL;
  Current.Lost = true;
  Current.Stalled = false;
  Current.Resuming = false;
  TraceLoss(failure, PaceLoss(&Current.Pacing, GetTickCount()));
}

// The display stopped taking bytes while its port stays open: it is tried again a second after
// this write, then as attempt_clock.h says, and the host's calls are remembered in the
// meantime. `failure` is null for a write that came back short.
void StallDisplay(const Win32Failure* failure, DWORD written, DWORD count) {
  Current.Stalled = true;
  TraceStall(failure, written, count,
             PaceStall(&Current.Pacing, GetTickCount(), Current.Restoring));
}

// One write and flush on the session's port; a flush that the port's driver does not do is
// traced, once a session, and is no failure.
bool WriteToPort(const void* bytes, DWORD count, DWORD* written, Win32Failure* failure) {
  failure->Call = NoCallFailed;
  const bool wrote = WriteAndFlush(Current.Port, bytes, count, written, failure);
  if (wrote && failure->Call == CallFlushFileBuffers)
    TraceFlushNotDone(failure);
  return wrote;
}

bool TimedOut(const Win32Failure* failure) {
  return failure->Call == CallWriteFile && failure->Code == ERROR_SEM_TIMEOUT;
}

// Returns false when the display went away or stalled during the send. A write that came back
// short, or failed before its last byte (whatever count it reports), may have cut a command
// half-way: the line stays quiet until the display has dropped it. A write that came back short
// stalls the display; so does one that timed out during a restore. Any other failure loses it.
bool SendOrLoseDisplay(const void* bytes, size_t count) {
  if (!Current.Port || Current.Stalled)
    return false;
  const DWORD wanted = static_cast<DWORD>(count);
  Win32Failure failure;
  DWORD written = 0;
  const bool wrote = WriteToPort(bytes, wanted, &written, &failure);
  if (wrote && written == wanted)
    return true;
  if (written != wanted)
    QuietenLine(Current.Port);
  if (wrote)
    StallDisplay(NULL, written, wanted);
  else if (Current.Restoring && TimedOut(&failure))
    StallDisplay(&failure, written, wanted);
  else
    LoseDisplay(&failure);
  return false;
}

bool ReplayToDevice(const uint8_t* bytes, size_t count, void*) {
  return SendOrLoseDisplay(bytes, count);
}

void Restore() {
  Current.Restoring = true;
  ReplayDisplay(&Current.Shown, ReplayToDevice, NULL);
  Current.Restoring = false;
}

// One try of a stalled display: the command prefix alone. Whether the display is between
// commands or still inside the command that a cut write left it in, that byte leaves it holding
// an unfinished command at most (a command that lacked one parameter takes it as that
// parameter: the restore sends that command again), which the quiet after it makes the display
// drop: the restore then finds it between commands. A try that times out leaves it stalled.
void TryStalledDisplay() {
  uint32_t now = GetTickCount();
  if (Current.Resuming) {
    if (LineIsQuiet(Current.Port))
      return;
    Current.Resuming = false;
    Current.Stalled = false;
    TraceResumed(&Current.Shown);
    Restore();
    return;
  }
  if (!TakeAttempt(&Current.Pacing, now))
    return;
  TraceTry();
  const uint8_t prefix = CommandPrefix;
  Win32Failure failure;
  DWORD written = 0;
  const bool wrote = WriteToPort(&prefix, 1, &written, &failure);
  if (wrote && written == 1) {
    QuietenLine(Current.Port);
    PaceComeBack(&Current.Pacing, now, true);
    if (Current.Pacing.Setbacks > 0) {
      Current.Resuming = true; // the restore comes with the first call after the quiet
      return;
    }
    Current.Stalled = false;
    TraceResumed(&Current.Shown);
    Restore();
  } else if (!wrote && !TimedOut(&failure)) {
    QuietenLine(Current.Port);
    LoseDisplay(&failure);
  } else {
    PaceFailedTry(&Current.Pacing);
  }
}

// Closes the port when it is open and forgets the session but for the trace's record.
void EndSession() {
  if (Current.Port != NULL) {
    ClosePort(Current.Port);
    Current.Port = NULL;
  }
  Current.Lost = false;
  Current.Stalled = false;
  Current.Restoring = false;
  Current.Resuming = false;
  Current.Pacing = AttemptPacing();
  Current.Target.RequestedId = AnyDeviceId;
  Current.Target.Instance[0] = L'\0';
  ReleaseClaims(&Current.Target.Claims);
  ForgetDisplay(&Current.Shown);
}

} // namespace

void LockSession() {
  AcquireSRWLockExclusive(&TicketGuard);
  unsigned ticket = NextTicket++;
  while (ServedTicket != ticket)
    SleepConditionVariableSRW(&TicketCalled, &TicketGuard, INFINITE, 0);
  ReleaseSRWLockExclusive(&TicketGuard);
}

void UnlockSession() {
  AcquireSRWLockExclusive(&TicketGuard);
  ++ServedTicket;
  ReleaseSRWLockExclusive(&TicketGuard);
  WakeAllConditionVariable(&TicketCalled);
  WriteQueuedTrace(); // never waits for a debug-output viewer with the lock held
}

char* OpenSession(const char* parameters, unsigned char* ok) {
  EndSession();
  OpenedDevice opened;
  const char* failure =
      InitializeDevice(parameters, &opened, Current.Message, sizeof Current.Message);
  if (ok)
    *ok = failure ? 0 : 1;
  if (failure)
    return const_cast<char*>(failure);
  Current.Port = opened.Port;
  Current.Target = opened.Target;
  return NULL;
}

void CloseSession() {
  TraceDone(Current.Port != NULL, Current.Lost);
  EndSession();
}

void ComeBackIfDue() {
  if (Current.Stalled) {
    TryStalledDisplay();
    return;
  }
  if (!Current.Lost)
    return;
  uint32_t now = GetTickCount();
  if (!TakeAttempt(&Current.Pacing, now)) {
    // A display that failed again soon after it came back, or that keeps leaving the ID query
    // unanswered, waits longer for its next attempt; one that was unplugged in the meantime is
    // no such display, and its return is not left waiting (a flaky cable).
    if (TakeLook(&Current.Pacing, now) && !TargetInstancePresent(&Current.Target))
      PaceGone(&Current.Pacing);
    return;
  }
  OpenedDevice found = ReopenDevice(&Current.Target);
  if (found.Port == INVALID_HANDLE_VALUE) {
    // A display that took no ID query or gave it no whole answer cost its timeouts: such
    // attempts come less often after a few (attempt_clock.h).
    if (found.Unanswered)
      PaceFailedTry(&Current.Pacing);
    return;
  }
  Current.Port = found.Port;
  Current.Target = found.Target;
  Current.Lost = false;
  PaceComeBack(&Current.Pacing, now, false);
  TraceBack(&Current.Shown);
  Restore();
}

void RememberAndSendCommand(const uint8_t* command, size_t count) {
  RememberCommand(&Current.Shown, command, count);
  SendOrLoseDisplay(command, count);
}

void RememberAndSendText(const uint8_t* text, size_t count) {
  RememberText(&Current.Shown, text, count);
  SendOrLoseDisplay(text, count);
}

uint32_t ReadKeyWord(bool* paced) {
  *paced = Current.Lost;
  if (!Current.Port)
    return NoKey;
  uint8_t key = 0;
  DWORD bytesRead = 0;
  Win32Failure failure;
  if (!ReceiveBytes(Current.Port, &key, 1, &bytesRead, &failure))
    LoseDisplay(&failure);
  return KeyWordFromRead(bytesRead, key);
}

void PaceLostKeyRead() {
  Sleep(ReadTimeoutMs(1));
}
