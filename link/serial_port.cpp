#include "link/serial_port.h"

#include <wchar.h>

#include "portable/port_path.h"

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
  // The four line settings are set, and so are the few fields that another program (a terminal
  // program on the same COM number) may have left on the port and that the display's line
  // cannot live with: its bytes are raw both ways, 0x11 and 0x13 among them, so neither side
  // may take them for XON/XOFF; it gives no flow control signals, so no byte may wait for CTS
  // or DSR nor be dropped for want of DSR, and RTS and DTR may not follow a handshake (the
  // driver asserts them then, as a program that does not care for them leaves them); no
  // received byte may be dropped (fNull) or replaced (fErrorChar), and a line error may not
  // stop every later read and write until ClearCommError, which the driver never calls
  // (fAbortOnError). Every other field stays as the port had it; when GetCommState fails the
  // record is zeroed first, so that nothing uninitialised reaches SetCommState.
  DCB dcb;
  ZeroMemory(&dcb, sizeof dcb);
  dcb.DCBlength = sizeof dcb;
  GetCommState(port, &dcb);
  dcb.DCBlength = sizeof dcb;
  dcb.BaudRate = CBR_9600;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.fBinary = TRUE; // Windows knows no other mode
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  if (dcb.fDtrControl == DTR_CONTROL_HANDSHAKE)
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fErrorChar = FALSE;
  dcb.fNull = FALSE;
  if (dcb.fRtsControl == RTS_CONTROL_HANDSHAKE || dcb.fRtsControl == RTS_CONTROL_TOGGLE)
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
  dcb.fAbortOnError = FALSE;
  SetCommState(port, &dcb);
}

void ApplyTimeouts(HANDLE port) {
  COMMTIMEOUTS timeouts;
  ZeroMemory(&timeouts, sizeof timeouts);
  GetCommTimeouts(port, &timeouts);
  timeouts = DeviceTimeouts;
  SetCommTimeouts(port, &timeouts);
}

// The ports that this driver opened, by path: the handle while open, and when it was closed. A
// port takes the entry of its path, else a free one, else the one closed longest ago (the
// driver holds at most two ports open at a time: the session's and a walk's), so that what is
// forgotten is always the oldest close (KnownPortCount). A port whose path is longer than a
// candidate's is not remembered, and a reopen that it refuses is not tried again.
struct KnownPort {
  wchar_t Path[CandidatePathChars]; // empty: a free entry
  HANDLE Handle;                    // null once closed
  DWORD ClosedTick;
  DWORD Closes; // CloseCount at its close: the order of the closes
  // Set by QuietenLine, at QuietStart; cleared by the write on the port that waited it out. It
  // stays with the path: the handle that a reopen gives the port keeps it.
  bool Quiet;
  DWORD QuietStart;
};
KnownPort KnownPorts[KnownPortCount];
DWORD CloseCount;

// The entry of the open port `port`, or null.
KnownPort* KnownPortOf(HANDLE port) {
  for (KnownPort& known : KnownPorts)
    if (known.Handle == port)
      return &known;
  return NULL;
}

KnownPort* FindKnownPort(const wchar_t* path) {
  for (KnownPort& known : KnownPorts)
    if (known.Path[0] != L'\0' && _wcsicmp(known.Path, path) == 0)
      return &known;
  return NULL;
}

void RememberOpenPort(const wchar_t* path, HANDLE port) {
  size_t length = 0;
  while (length < CandidatePathChars && path[length] != L'\0')
    ++length;
  if (length == CandidatePathChars)
    return;
  KnownPort* entry = FindKnownPort(path);
  if (!entry) {
    // A closed entry is better than an open one, a free one than a used one, an older close
    // than a newer one.
    entry = KnownPorts;
    for (KnownPort& known : KnownPorts)
      if (known.Handle == NULL &&
          (entry->Handle != NULL ||
           (entry->Path[0] != L'\0' &&
            (known.Path[0] == L'\0' || static_cast<LONG>(known.Closes - entry->Closes) < 0))))
        entry = &known;
    entry->Quiet = false; // another port's quiet is not this one's
  }
  wcscpy(entry->Path, path);
  entry->Handle = port;
}

// Whether `path` is a port that this driver closed less than ReopenGraceMs ago.
bool ClosedMomentsAgo(const wchar_t* path) {
  KnownPort* known = FindKnownPort(path);
  return known && known->Handle == NULL && GetTickCount() - known->ClosedTick < ReopenGraceMs;
}

HANDLE CreatePort(const wchar_t* path, DWORD* error) {
  HANDLE port = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
  *error = port == INVALID_HANDLE_VALUE ? GetLastError() : 0;
  return port;
}

} // namespace

HANDLE OpenDevicePort(const wchar_t* path, Win32Failure* failure) {
  DWORD error = 0;
  HANDLE port = CreatePort(path, &error);
  int retries = 0;
  while (port == INVALID_HANDLE_VALUE && error == ERROR_ACCESS_DENIED && retries < ReopenRetries &&
         ClosedMomentsAgo(path)) {
    Sleep(ReopenRetryStepMs);
    port = CreatePort(path, &error);
    ++retries;
  }
  if (port == INVALID_HANDLE_VALUE) {
    if (retries > 0)
      FindKnownPort(path)->Path[0] = L'\0'; // waited for once after this close: not again
    ReportFailure(failure, CallCreateFileW, error);
    return INVALID_HANDLE_VALUE;
  }
  RememberOpenPort(path, port);
  ApplyLineSettings(port);
  ApplyTimeouts(port);
  return port;
}

namespace {

// Reports the failure of `call`, which has just failed, with the code it left.
bool Failed(Win32Failure* failure, Win32Call call) {
  ReportFailure(failure, call, GetLastError());
  return false;
}

} // namespace

bool WriteAndFlush(HANDLE port, const void* bytes, DWORD count, DWORD* written,
                   Win32Failure* failure) {
  KnownPort* known = KnownPortOf(port);
  if (known && known->Quiet) {
    known->Quiet = false;
    DWORD passed = GetTickCount() - known->QuietStart;
    if (passed < LineQuietMs)
      Sleep(LineQuietMs - passed);
  }
  DWORD took = 0;
  BOOL wrote = WriteFile(port, bytes, count, &took, NULL);
  if (written)
    *written = took;
  if (!wrote)
    return Failed(failure, CallWriteFile);
  if (FlushFileBuffers(port))
    return true;
  const DWORD error = GetLastError();
  ReportFailure(failure, CallFlushFileBuffers, error);
  return error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED;
}

void QuietenLine(HANDLE port) {
  if (KnownPort* known = KnownPortOf(port)) {
    known->Quiet = true;
    known->QuietStart = GetTickCount();
  }
}

bool LineIsQuiet(HANDLE port) {
  KnownPort* known = KnownPortOf(port);
  return known && known->Quiet && GetTickCount() - known->QuietStart < LineQuietMs;
}

bool ReceiveBytes(HANDLE port, void* buffer, DWORD count, DWORD* bytesRead, Win32Failure* failure) {
  *bytesRead = 0;
  return ReadFile(port, buffer, count, bytesRead, NULL) || Failed(failure, CallReadFile);
}

void DiscardPendingInput(HANDLE port) {
  PurgeComm(port, PURGE_RXCLEAR);
}

void ClosePort(HANDLE port) {
  CloseHandle(port);
  if (KnownPort* known = KnownPortOf(port)) {
    known->Handle = NULL;
    known->ClosedTick = GetTickCount();
    known->Closes = ++CloseCount;
  }
}
