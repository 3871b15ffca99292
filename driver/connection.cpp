#include "driver/connection.h"

#include <windows.h>

#include "driver/attempt_clock.h"
#include "driver/device_init.h"
#include "driver/state.h"
#include "driver/trace.h"
#include "link/serial_port.h"
#include "protocol/keys.h"

namespace {

// The port failed: the device is gone. Its handle is closed at once, since a handle kept on a
// removed device can keep Windows from giving the device its COM number back.
void LoseDisplay(const PortFailure* failure) {
  ClosePort(PortHandle);
  PortHandle = INVALID_HANDLE_VALUE;
  Lost = true;
  TraceLoss(failure);
}

// Returns false when the display went away during the send.
bool SendToDevice(const void* bytes, size_t count) {
  if (PortHandle == INVALID_HANDLE_VALUE)
    return false;
  PortFailure failure;
  if (!SendBytes(PortHandle, bytes, static_cast<DWORD>(count), &failure)) {
    LoseDisplay(&failure);
    return false;
  }
  return true;
}

bool ReplayToDevice(const uint8_t* bytes, size_t count, void*) {
  return SendToDevice(bytes, count);
}

} // namespace

void ComeBackIfDue() {
  if (!Lost)
    return;
  uint32_t now = GetTickCount();
  if (!AttemptIsDue(Attempted, LastAttemptTick, now))
    return;
  Attempted = true;
  LastAttemptTick = now;
  HANDLE port = ReopenDevice(&Target);
  if (port == INVALID_HANDLE_VALUE)
    return;
  PortHandle = port;
  Lost = false;
  TraceBack(&Shown);
  ReplayDisplay(&Shown, ReplayToDevice, NULL);
}

void DeliverCommand(const uint8_t* command, size_t count) {
  RememberCommand(&Shown, command, count);
  SendToDevice(command, count);
}

void DeliverText(const uint8_t* text, size_t count) {
  RememberText(&Shown, text, count);
  SendToDevice(text, count);
}

uint32_t ReadKeyWord(bool* paced) {
  *paced = Lost;
  if (PortHandle == INVALID_HANDLE_VALUE)
    return NoKey;
  uint8_t key = 0;
  DWORD bytesRead = 0;
  if (!ReceiveBytes(PortHandle, &key, 1, &bytesRead)) {
    PortFailure failure = {PortReadFile, GetLastError()};
    LoseDisplay(&failure);
  }
  return KeyWordFromRead(bytesRead, key);
}

void PaceLostKeyRead() {
  Sleep(ReadTimeoutMs(1));
}
