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

// Static initialisation: no set-up call, nothing allocated, nothing to free at unload.
SRWLOCK SessionLock = SRWLOCK_INIT;

} // namespace

void LockSession() {
  AcquireSRWLockExclusive(&SessionLock);
}

void UnlockSession() {
  ReleaseSRWLockExclusive(&SessionLock);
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
