// The COM port operations the driver needs: open and configure, send, receive, close.
#pragma once
#include <windows.h>

#include "link/win32_failure.h"

// A read of n bytes gives up after ReadTimeoutConstantMs + ReadTimeoutPerByteMs * n ms (the port's
// ReadTotalTimeoutConstant and ReadTotalTimeoutMultiplier).
enum { ReadTimeoutConstantMs = 10, ReadTimeoutPerByteMs = 10 };

// How long a read of `count` bytes waits when nothing arrives: 20 ms for one byte.
inline DWORD ReadTimeoutMs(DWORD count) {
  return ReadTimeoutConstantMs + ReadTimeoutPerByteMs * count;
}

// Some USB serial drivers refuse to open a port again (ERROR_ACCESS_DENIED, as for a port that
// another program holds) for a short while after it was closed. An open that a port refuses so
// within ReopenGraceMs of the moment this driver closed it (through ClosePort) is tried again
// every ReopenRetryStepMs until ReopenGraceMs have passed since that close, ReopenRetries times
// at most; an open that still fails then, or one refused by a port that this driver did not
// close a moment ago, fails at once as before. Only ERROR_ACCESS_DENIED is tried again.
enum {
  ReopenGraceMs = 500,
  ReopenRetryStepMs = 25,
  ReopenRetries = ReopenGraceMs / ReopenRetryStepMs
};
// The driver remembers the closes of the last KnownPortCount ports that it used (opened or
// closed), in each copy of the driver. A close is forgotten only once ports of KnownPortCount
// other paths have been opened after it: an Init or an attempt that opens, asks and passes over
// that many other displays within the ReopenGraceMs after it closed a port (a walk opens each
// port once; Init after Done, or the attempt after a loss, closed one just before). A reopen
// that a forgotten port refuses is tried once, as that of a port closed long ago.
enum { KnownPortCount = 16 };

// Opens `path` exclusively for synchronous reading and writing and applies 9600 8N1 and the
// driver's timeouts. Returns INVALID_HANDLE_VALUE when the port cannot be opened (after the
// retries above), with CreateFileW's failure in `*failure`. A port whose settings fail to apply
// is returned open all the same.
HANDLE OpenDevicePort(const wchar_t* path, Win32Failure* failure = NULL);

// One write of `count` bytes, then one flush. Returns false when either call failed, as they do
// once the device behind the port is gone, with the call that failed in `*failure`. `*written`,
// when `written` is not null, gets the bytes that the write took. A write that its timeout cuts
// short is no failure: the device is there, only slow. Nor is a flush that the port's driver
// does not do (some virtual COM drivers fail every FlushFileBuffers with ERROR_INVALID_FUNCTION
// or ERROR_NOT_SUPPORTED): WriteFile has passed the bytes on, so there is nothing to flush; the
// call then returns true with the flush's failure in `*failure`, which is left alone otherwise.
// While the port's line is quiet (QuietenLine), the write first waits out what is left of the
// quiet.
bool WriteAndFlush(HANDLE port, const void* bytes, DWORD count, DWORD* written = NULL,
                   Win32Failure* failure = NULL);

// A write that failed or came back short may have cut a command half-way: the display then
// waits for the rest of it, and would take the next bytes it gets as that rest. It drops a
// command whose bytes stop coming for 200 ms, so the line is kept quiet for LineQuietMs after
// such a write on the open `port`, with room for the line's own delay: the next write on that
// port, also on the handle that a reopen of the same path gives it (the first of a restore or an
// ID query after a reopen), waits until the quiet has passed (once: a clock that stands still
// does not hold it for ever). A write on another port does not wait: that display holds no part
// of the command. Nothing waits when no write was cut.
enum { LineQuietMs = 300 };
void QuietenLine(HANDLE port);
// Whether the line of the open `port` is still quiet: a write on it now would first wait out the
// rest of the quiet.
bool LineIsQuiet(HANDLE port);

// One read of up to `count` bytes. Returns whether the call succeeded, with ReadFile's failure in
// `*failure` when it did not; `*bytesRead` is set to 0 before the call, so it also tells how many
// arrived before the timeout.
bool ReceiveBytes(HANDLE port, void* buffer, DWORD count, DWORD* bytesRead,
                  Win32Failure* failure = NULL);

// Throws away what the device sent before now and nobody read, without waiting for it.
void DiscardPendingInput(HANDLE port);

// Closes a port that OpenDevicePort opened, and notes when, for a reopen that it refuses.
void ClosePort(HANDLE port);
