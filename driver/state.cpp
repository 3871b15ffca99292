#include "driver/state.h"

#include "link/requested_id.h"
#include "link/serial_port.h"

HANDLE PortHandle = INVALID_HANDLE_VALUE;
char MessageBuffer[MessageBufferBytes];
SessionTarget Target;
bool Lost;
bool Attempted;
uint32_t LastAttemptTick;
DisplayMemory Shown;

namespace {

// A ticket lock: callers get the session in the order in which they asked for it, so that a
// thread that polls keys without pause cannot starve a thread that draws (a plain lock may go
// back to the thread that just released it). Static initialisation: no set-up call, nothing
// allocated, nothing to free at unload.
SRWLOCK TicketGuard = SRWLOCK_INIT;
CONDITION_VARIABLE TicketCalled = CONDITION_VARIABLE_INIT;
unsigned NextTicket, ServedTicket; // guarded by TicketGuard; they wrap around together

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
}

void EndSession() {
  if (PortHandle != INVALID_HANDLE_VALUE) {
    ClosePort(PortHandle);
    PortHandle = INVALID_HANDLE_VALUE;
  }
  Lost = false;
  Attempted = false;
  Target.RequestedId = AnyDeviceId;
  Target.Instance[0] = L'\0';
  ForgetDisplay(&Shown);
}
