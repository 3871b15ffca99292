/*
 * Turns a COM number into a device path, opens it, and moves bytes through the resulting handle
 * with blocking Win32 calls. The caller owns that handle and closes it.
 */
#include "bench/bare_port.h"

#include "tests/bed/line_timing.h"

std::wstring PortPath(int com) {
  // The device prefix is needed above COM9: 92 gives \\.\COM92.
  return L"\\\\.\\COM" + std::to_wstring(com);
}

HANDLE OpenAndConfigurePort(const std::wstring& path) {
  HANDLE port =
      CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
  if (port == INVALID_HANDLE_VALUE)
    return port;
  DCB dcb = {};
  dcb.DCBlength = sizeof dcb;
  GetCommState(port, &dcb);
  dcb.BaudRate = CBR_9600;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  SetCommState(port, &dcb);
  COMMTIMEOUTS timeouts = {};
  GetCommTimeouts(port, &timeouts);
  // The leading 0 switches the interval timeout off, so a gap between bytes does not end a read
  // early.
  timeouts = {0, ReadPerByteMs, ReadConstantMs, WritePerByteMs, WriteConstantMs};
  SetCommTimeouts(port, &timeouts);
  return port;
}

void WriteAndFlush(HANDLE port, const void* bytes, DWORD count) {
  DWORD written = 0;
  WriteFile(port, bytes, count, &written, NULL);
  FlushFileBuffers(port);
}

DWORD ReadUpTo(HANDLE port, void* buffer, DWORD count) {
  DWORD read = 0;
  ReadFile(port, buffer, count, &read, NULL);
  return read;
}
