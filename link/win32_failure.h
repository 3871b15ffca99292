// How link/ tells which Windows call failed and with which code: every function of link/ that
// can fail takes a `Win32Failure*` as its last parameter (null when the caller does not want
// it) and writes it only when it fails (WriteAndFlush also when the port's driver does not
// flush, serial_port.h); a result that says more than whether it failed (a
// probe's answer) carries one as a field, {NoCallFailed, 0} while nothing failed. The code is
// the one that the call left (its GetLastError, or the result of a registry function), so that
// no caller calls GetLastError after a call of link/. The driver turns it into the host's text
// and the trace's line.
#pragma once
#include <windows.h>

// The Windows functions of link/ whose failure it reports.
enum Win32Call {
  NoCallFailed,
  CallCreateFileW,      // opening a port
  CallWriteFile,        // sending
  CallFlushFileBuffers, // the flush after a send
  CallReadFile,         // receiving
  CallRegOpenKeyExW,    // opening a registry list of the walk
  CallCreateMutexW,     // making a claim (claim.h)
};

struct Win32Failure {
  Win32Call Call;
  DWORD Code;
};

// Writes `call` and `code` into `*failure` when `failure` is not null.
inline void ReportFailure(Win32Failure* failure, Win32Call call, DWORD code) {
  if (failure) {
    failure->Call = call;
    failure->Code = code;
  }
}
