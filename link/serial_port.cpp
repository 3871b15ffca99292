#include "link/serial_port.h"

namespace {

// A read of n bytes gives up after 10 + 10 * n ms (ReadTimeoutMs); a write of n bytes after
// 100 + 10 * n ms.
const COMMTIMEOUTS DeviceTimeouts = {
    0,                     // ReadIntervalTimeout
    ReadTimeoutPerByteMs,  // ReadTotalTimeoutMultiplier
    ReadTimeoutConstantMs, // ReadTotalTimeoutConstant
    10,                    // WriteTotalTimeoutMultiplier
    100,                   // WriteTotalTimeoutConstant
};

void ApplyLineSettings(HANDLE port) {
  // Everything but the four line settings stays as the port had it; when GetCommState fails
  // the record is zeroed first, so that nothing uninitialised reaches SetCommState.
  DCB dcb;
  ZeroMemory(&dcb, sizeof dcb);
  dcb.DCBlength = sizeof dcb;
  GetCommState(port, &dcb);
  dcb.DCBlength = sizeof dcb;
  dcb.BaudRate = CBR_9600;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  SetCommState(port, &dcb);
}

void ApplyTimeouts(HANDLE port) {
  COMMTIMEOUTS timeouts;
  ZeroMemory(&timeouts, sizeof timeouts);
  GetCommTimeouts(port, &timeouts);
  timeouts = DeviceTimeouts;
  SetCommTimeouts(port, &timeouts);
}

} // namespace

HANDLE OpenDevicePort(const wchar_t* path, DWORD* error) {
  HANDLE port = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
  if (port == INVALID_HANDLE_VALUE) {
    if (error)
      *error = GetLastError();
    return INVALID_HANDLE_VALUE;
  }
  ApplyLineSettings(port);
  ApplyTimeouts(port);
  return port;
}

namespace {

// Set by QuietenLine, at LineQuietStart; cleared by the write that waited it out.
bool LineQuiet;
DWORD LineQuietStart;

void WaitOutQuiet() {
  LineQuiet = false;
  DWORD passed = GetTickCount() - LineQuietStart;
  if (passed < LineQuietMs)
    Sleep(LineQuietMs - passed);
}

bool Failed(PortFailure* failure, PortCall call) {
  if (failure) {
    failure->Call = call;
    failure->Error = GetLastError();
  }
  return false;
}

} // namespace

bool WriteAndFlush(HANDLE port, const void* bytes, DWORD count, PortFailure* failure,
                   DWORD* written) {
  if (LineQuiet)
    WaitOutQuiet();
  DWORD took = 0;
  BOOL wrote = WriteFile(port, bytes, count, &took, NULL);
  if (written)
    *written = took;
  if (!wrote)
    return Failed(failure, PortWriteFile);
  if (!FlushFileBuffers(port))
    return Failed(failure, PortFlushFileBuffers);
  return true;
}

void QuietenLine() {
  LineQuiet = true;
  LineQuietStart = GetTickCount();
}

bool ReceiveBytes(HANDLE port, void* buffer, DWORD count, DWORD* bytesRead) {
  *bytesRead = 0;
  return ReadFile(port, buffer, count, bytesRead, NULL) != FALSE;
}

void DiscardPendingInput(HANDLE port) {
  PurgeComm(port, PURGE_RXCLEAR);
}

void ClosePort(HANDLE port) {
  CloseHandle(port);
}
