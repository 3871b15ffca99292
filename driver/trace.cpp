#include "driver/trace.h"

#include <string.h>
#include <wchar.h>

#include "driver/trace_format.h"

#ifndef KORVANE_UNTRACED

namespace {

// A bounded wide text being built: characters past its capacity (less one for the terminator)
// are cut.
struct TraceText {
  wchar_t* Chars;
  size_t Capacity;
  size_t Length;
};

// The line and the reason of an attempt being built. Each is set to its buffer, empty, when it
// starts (StartText), so that nothing of the trace needs initialised data: the DLL then has no
// data section at all, which keeps a 512-byte block of its file.
wchar_t LineChars[TraceLineChars + 1];
TraceText Line;
wchar_t ReasonBuffer[TraceReasonChars];
TraceText Reason;

void StartText(TraceText* text, wchar_t* chars, size_t capacity) {
  text->Chars = chars;
  text->Capacity = capacity;
  text->Length = 0;
}

TraceRecord Kept;

TraceRecord& Record() {
  return Kept;
}

void Put(TraceText* out, wchar_t c) {
  if (out->Length + 1 < out->Capacity)
    out->Chars[out->Length++] = c < L' ' || c == 0x7F ? L'?' : c;
  out->Chars[out->Length] = L'\0';
}

// The host's texts are taken byte for byte as characters of the first 256 code points.
void Add(TraceText* out, const char* text) {
  for (; *text; ++text)
    Put(out, static_cast<unsigned char>(*text));
}

void AddWide(TraceText* out, const wchar_t* text) {
  for (; *text; ++text)
    Put(out, *text);
}

void AddNumber(TraceText* out, unsigned long value, unsigned base) {
  char digits[16];
  int count = 0;
  do {
    digits[count++] = "0123456789ABCDEF"[value % base];
    value /= base;
  } while (value != 0);
  while (count > 0)
    Put(out, static_cast<unsigned char>(digits[--count]));
}

void AddDecimal(TraceText* out, unsigned long value) {
  AddNumber(out, value, 10);
}

void AddHex(TraceText* out, unsigned long value) {
  Add(out, "0x");
  AddNumber(out, value, 16);
}

const char* ErrorName(DWORD error) {
  switch (error) {
  case ERROR_FILE_NOT_FOUND:
    return "ERROR_FILE_NOT_FOUND";
  case ERROR_PATH_NOT_FOUND:
    return "ERROR_PATH_NOT_FOUND";
  case ERROR_ACCESS_DENIED:
    return "ERROR_ACCESS_DENIED";
  case ERROR_INVALID_HANDLE:
    return "ERROR_INVALID_HANDLE";
  case ERROR_NOT_READY:
    return "ERROR_NOT_READY";
  case ERROR_BAD_COMMAND:
    return "ERROR_BAD_COMMAND";
  case ERROR_GEN_FAILURE:
    return "ERROR_GEN_FAILURE";
  case ERROR_SHARING_VIOLATION:
    return "ERROR_SHARING_VIOLATION";
  case ERROR_INVALID_PARAMETER:
    return "ERROR_INVALID_PARAMETER";
  case ERROR_SEM_TIMEOUT:
    return "ERROR_SEM_TIMEOUT";
  case ERROR_BUSY:
    return "ERROR_BUSY";
  case ERROR_OPERATION_ABORTED:
    return "ERROR_OPERATION_ABORTED";
  case ERROR_IO_DEVICE:
    return "ERROR_IO_DEVICE";
  case ERROR_DEVICE_NOT_CONNECTED:
    return "ERROR_DEVICE_NOT_CONNECTED";
  default:
    return "unknown";
  }
}

// "N <noun>", with an s after the noun unless N is 1.
void AddCount(TraceText* out, unsigned long count, const char* noun) {
  AddDecimal(out, count);
  Add(out, " ");
  Add(out, noun);
  if (count != 1)
    Add(out, "s");
}

// "error N (NAME)"
void AddError(TraceText* out, DWORD error) {
  Add(out, "error ");
  AddDecimal(out, error);
  Add(out, " (");
  Add(out, ErrorName(error));
  Add(out, ")");
}

void BeginLine(const char* event) {
  StartText(&Line, LineChars, TraceLineChars + 1);
  AddWide(&Line, TracePrefixWide);
  Add(&Line, event);
}

// ---- The way out: a queue, written to the viewer outside the session lock ----
//
// OutputDebugStringW waits up to about 10 s for a debug-output viewer that runs but does not
// take lines, so no line is written where it is made, under the session lock: it is put in a
// queue, and the queue is written once the lock is released (WriteQueuedTrace, which
// UnlockSession calls), by one thread at a time. A thread that finds another one writing leaves
// its lines to it and returns at once. The writer writes the lines in the order in which they
// were made; after a line that took TraceStallMs or more (the viewer stalled) it stops, and the
// lines left go out once a call makes a new line. So no call waits for the viewer while it holds
// the lock, and no call waits for a stalled viewer more than once.
//
// The queue holds TraceQueueChars characters, lines and their terminators (32 KiB): 167 lines
// of 98 characters, the walk's line for an installed display that is unplugged, so every line
// of an Init on a machine with 160 installed displays. A line that does not fit is dropped: the
// queue keeps the older lines and writes them first.

enum { TraceQueueChars = 16384, TraceStallMs = 1000 };

SRWLOCK QueueGuard = SRWLOCK_INIT; // guards Queued and QueuedChars
wchar_t Queued[TraceQueueChars];   // the lines, each with its terminator, oldest first
size_t QueuedChars;
volatile LONG LinesMade; // a line was queued since the last writer started or stalled
volatile LONG Writing;   // a thread is writing the queue

void QueueLine(const wchar_t* chars, size_t length) {
  AcquireSRWLockExclusive(&QueueGuard);
  if (QueuedChars + length < TraceQueueChars) {
    memmove(Queued + QueuedChars, chars, (length + 1) * sizeof(wchar_t));
    QueuedChars += length + 1;
  }
  ReleaseSRWLockExclusive(&QueueGuard);
  InterlockedExchange(&LinesMade, 1);
}

// Takes the oldest line into `line`, of TraceLineChars + 1 characters. Returns false when no line
// waits.
bool TakeOldestLine(wchar_t* line) {
  AcquireSRWLockExclusive(&QueueGuard);
  size_t chars = 0;
  if (QueuedChars > 0) {
    while (Queued[chars++] != L'\0') {
    }
    memmove(line, Queued, chars * sizeof(wchar_t));
    QueuedChars -= chars;
    memmove(Queued, Queued + chars, QueuedChars * sizeof(wchar_t));
  }
  ReleaseSRWLockExclusive(&QueueGuard);
  return chars > 0;
}

void EndLine() {
  if (Line.Length > TraceLineChars - TraceLineEndChars)
    Line.Length = TraceLineChars - TraceLineEndChars; // the line end is never cut
  for (const wchar_t* end = TraceLineEndWide; *end; ++end)
    Line.Chars[Line.Length++] = *end;
  Line.Chars[Line.Length] = L'\0';
  QueueLine(Line.Chars, Line.Length);
}

const char* CallName(Win32Call call) {
  switch (call) {
  case NoCallFailed:
    break;
  case CallCreateFileW:
    return "CreateFileW";
  case CallWriteFile:
    return "WriteFile";
  case CallFlushFileBuffers:
    return "FlushFileBuffers";
  case CallReadFile:
    return "ReadFile";
  case CallRegOpenKeyExW:
    return "RegOpenKeyExW";
  case CallCreateMutexW:
    return "CreateMutexW";
  }
  return "?";
}

void RememberOpenPort(const wchar_t* path, const wchar_t* instance) {
  TraceText text = {Record().OpenPath, CandidatePathChars, 0};
  AddWide(&text, path);
  text = {Record().OpenInstance, InstanceNameChars, 0};
  AddWide(&text, instance);
}

void AddOpenPort() {
  AddWide(&Line, Record().OpenPath);
  Add(&Line, " (instance ");
  AddWide(&Line, Record().OpenInstance);
  Add(&Line, ")");
}

struct RestoreSize {
  unsigned long Writes, Bytes;
};

bool CountRestore(const uint8_t*, size_t count, void* context) {
  RestoreSize* size = static_cast<RestoreSize*>(context);
  ++size->Writes;
  size->Bytes += static_cast<unsigned long>(count);
  return true;
}

// "<prefix><event> in <entry point>: ", for a line about the port of the traced entry point.
void BeginLineIn(const char* event) {
  BeginLine(event);
  Add(&Line, " in ");
  Add(&Line, Record().EntryPoint ? Record().EntryPoint : "");
  Add(&Line, ": ");
}

// "<Windows call> failed, error N (NAME)"
void AddFailedCall(const Win32Failure* failure) {
  Add(&Line, CallName(failure->Call));
  Add(&Line, " failed, ");
  AddError(&Line, failure->Code);
}

// ", T ms <what>; restore W writes, B bytes": the time since `sinceTick` and the size of the
// restore that `shown` is about to give the display.
void AddTimeAndRestore(uint32_t sinceTick, const char* what, const DisplayMemory* shown) {
  RestoreSize size = {0, 0};
  ReplayDisplay(shown, CountRestore, &size);
  Add(&Line, ", ");
  AddDecimal(&Line, static_cast<uint32_t>(GetTickCount() - sinceTick));
  Add(&Line, " ms ");
  Add(&Line, what);
  Add(&Line, "; restore ");
  AddDecimal(&Line, size.Writes);
  Add(&Line, " writes, ");
  AddDecimal(&Line, size.Bytes);
  Add(&Line, " bytes");
}

} // namespace

void WriteQueuedTrace() {
  while (LinesMade && InterlockedCompareExchange(&Writing, 1, 0) == 0) {
    InterlockedExchange(&LinesMade, 0);
    wchar_t line[TraceLineChars + 1];
    bool stalled = false;
    while (!stalled && TakeOldestLine(line)) {
      DWORD start = GetTickCount();
      OutputDebugStringW(line);
      stalled = GetTickCount() - start >= TraceStallMs;
    }
    if (stalled)
      InterlockedExchange(&LinesMade, 0);
    InterlockedExchange(&Writing, 0);
    if (stalled)
      return;
  }
}

void TraceEntryPoint(const char* name) {
  Record().EntryPoint = name;
}

namespace {
// ", error N (NAME)" after the line so far, for an error other than 0.
void AddErrorIfAny(DWORD error) {
  if (error != 0) {
    Add(&Line, ", ");
    AddError(&Line, error);
  }
}

// The names of the refused claims told since Init (TraceClaimOfAnother).
struct ToldClaimNames {
  size_t Count;
  wchar_t Names[ToldClaimsKept][MAX_PATH];
};
ToldClaimNames ToldClaims;
} // namespace

void TraceInit(const char* parameters, int32_t requestedId) {
  ToldClaims.Count = 0;
  BeginLine(KORVANE_TRACE_INIT " parameters \"");
  Add(&Line, parameters);
  Add(&Line, "\", ");
  if (requestedId < 0) {
    Add(&Line, "any display");
  } else {
    Add(&Line, "id ");
    AddHex(&Line, static_cast<unsigned long>(requestedId));
  }
  EndLine();
}

void TraceCandidate(const DeviceInstance* instance, DWORD error) {
  BeginLine(KORVANE_TRACE_CANDIDATE " ");
  AddWide(&Line, instance->KeyName);
  const wchar_t* parts[] = {instance->PortName, instance->CandidatePath};
  for (const wchar_t* part : parts) {
    if (*part) {
      Add(&Line, " ");
      AddWide(&Line, part);
    }
  }
  Add(&Line, ": ");
  Add(&Line, VerdictText(instance->Verdict));
  AddErrorIfAny(error);
  EndLine();
}

void TraceProbe(const wchar_t* path, const ProbeAnswer* answer, uint16_t id) {
  BeginLine(KORVANE_TRACE_PROBE " ");
  AddWide(&Line, path);
  if (answer->Failure.Call == CallCreateFileW) {
    Add(&Line, ": open failed, ");
    AddError(&Line, answer->Failure.Code);
  } else if (!answer->QuerySent) {
    Add(&Line, ": query not sent");
    if (answer->Failure.Call == CallWriteFile) {
      Add(&Line, ", ");
      AddError(&Line, answer->Failure.Code);
    }
  } else if (answer->AnswerBytes == 2) {
    Add(&Line, ": answered ");
    AddHex(&Line, id);
  } else {
    Add(&Line, ": no answer (");
    AddDecimal(&Line, answer->AnswerBytes);
    Add(&Line, " of 2 bytes)");
  }
  EndLine();
}

void TraceOpened(const wchar_t* path, const wchar_t* instance) {
  RememberOpenPort(path, instance);
  BeginLine(KORVANE_TRACE_OPEN " ");
  AddOpenPort();
  EndLine();
}

void TraceInitFailed(const char* text, DWORD error) {
  BeginLine(KORVANE_TRACE_FAILED ": ");
  Add(&Line, text);
  AddErrorIfAny(error);
  EndLine();
}

void TraceClaimUnavailable(const char* what, DWORD error) {
  BeginLine(KORVANE_TRACE_CLAIM " of ");
  Add(&Line, what);
  Add(&Line, " not made, ");
  AddError(&Line, error);
  Add(&Line, "; the session goes on without it");
  EndLine();
}

void TraceClaimOfAnother(const ClaimHolder* holder) {
  if (holder->Error != 0) {
    ToldClaimNames& told = ToldClaims;
    for (size_t i = 0; i < told.Count; ++i)
      if (wcscmp(told.Names[i], holder->Name) == 0)
        return;
    if (told.Count == ToldClaimsKept)
      return;
    wcscpy(told.Names[told.Count++], holder->Name);
  }
  BeginLine(KORVANE_TRACE_CLAIM " of another session: ");
  AddWide(&Line, holder->Name);
  AddErrorIfAny(holder->Error);
  EndLine();
}

void TraceDone(bool portOpen, bool lost) {
  BeginLine(KORVANE_TRACE_DONE);
  if (portOpen) {
    Add(&Line, ", ");
    AddWide(&Line, Record().OpenPath);
    Add(&Line, " closed");
  } else if (lost) {
    Add(&Line, " while the display was lost, after ");
    AddCount(&Line, Record().FailedAttempts, "failed attempt");
  } else {
    Add(&Line, ", no port was open");
  }
  EndLine();
}

void TraceLoss(const Win32Failure* failure) {
  TraceRecord& record = Record();
  record.LostTick = GetTickCount();
  record.FailedAttempts = 0;
  record.LastReason[0] = L'\0';
  BeginLineIn(KORVANE_TRACE_LOST);
  AddFailedCall(failure);
  Add(&Line, "; ");
  AddWide(&Line, record.OpenPath);
  Add(&Line, " closed");
  EndLine();
}

void TraceAttemptFailed(AttemptFailure reason, const wchar_t* subject, const char* text,
                        DWORD error, uint32_t answeredId, uint32_t wantedId) {
  TraceRecord& record = Record();
  ++record.FailedAttempts;
  // A line only for news: a reason of another kind, naming another instance or port, another
  // registry list or another Windows error code than the attempt before. Not another ID from
  // the same port: a display that answers at random, or whose key bytes come where the answer
  // should, would write a line at every attempt. The record keeps the kind, not the text.
  StartText(&Reason, ReasonBuffer, TraceReasonChars);
  Put(&Reason, static_cast<wchar_t>(L'A' + reason));
  Put(&Reason, L'|');
  if (subject)
    AddWide(&Reason, subject);
  Put(&Reason, L'|');
  if (text)
    Add(&Reason, text);
  Put(&Reason, L'|');
  AddDecimal(&Reason, error);
  if (wcscmp(Reason.Chars, record.LastReason) == 0)
    return;
  wcscpy(record.LastReason, Reason.Chars);

  StartText(&Reason, ReasonBuffer, TraceReasonChars);
  switch (reason) {
  case AttemptKeysUnreadable:
    Add(&Reason, text);
    break;
  case AttemptNoCandidate:
    Add(&Reason, "no present candidate");
    break;
  case AttemptInstanceMissing:
    Add(&Reason, "instance ");
    AddWide(&Reason, subject);
    Add(&Reason, " is not a present candidate");
    break;
  case AttemptOpenFailed:
    AddWide(&Reason, subject);
    Add(&Reason, " open failed");
    break;
  case AttemptNoAnswer:
    AddWide(&Reason, subject);
    Add(&Reason, " did not answer the ID query");
    break;
  case AttemptWrongAnswer:
    AddWide(&Reason, subject);
    Add(&Reason, " answered ");
    AddHex(&Reason, answeredId);
    Add(&Reason, ", not ");
    AddHex(&Reason, wantedId);
    break;
  case AttemptOtherInstance:
    Add(&Reason, "instance ");
    AddWide(&Reason, subject);
    Add(&Reason, " is another session's display");
    break;
  case AttemptOtherId:
    AddWide(&Reason, subject);
    Add(&Reason, " answered ");
    AddHex(&Reason, answeredId);
    Add(&Reason, ", another session's display");
    break;
  }
  if (error != 0) {
    Add(&Reason, ", ");
    AddError(&Reason, error);
  }
  BeginLine(KORVANE_TRACE_ATTEMPT " ");
  AddDecimal(&Line, record.FailedAttempts);
  Add(&Line, " failed: ");
  AddWide(&Line, Reason.Chars);
  EndLine();
}

void TraceReopened(const wchar_t* path, const wchar_t* instance) {
  RememberOpenPort(path, instance);
}

void TraceBack(const DisplayMemory* shown) {
  BeginLine(KORVANE_TRACE_BACK " on ");
  AddOpenPort();
  Add(&Line, " after ");
  AddCount(&Line, Record().FailedAttempts + 1, "attempt");
  AddTimeAndRestore(Record().LostTick, "lost", shown);
  EndLine();
}

void TraceStall(const Win32Failure* failure, DWORD written, DWORD count) {
  TraceRecord& record = Record();
  record.StalledTick = GetTickCount();
  record.Tries = 0;
  BeginLineIn(KORVANE_TRACE_STALLED);
  if (failure) {
    AddFailedCall(failure);
  } else {
    Add(&Line, "WriteFile took ");
    AddDecimal(&Line, written);
    Add(&Line, " of ");
    AddDecimal(&Line, count);
    Add(&Line, " bytes");
  }
  Add(&Line, "; ");
  AddWide(&Line, record.OpenPath);
  Add(&Line, " kept open");
  EndLine();
}

void TraceTry() {
  ++Record().Tries;
}

void TraceResumed(const DisplayMemory* shown) {
  BeginLine(KORVANE_TRACE_RESUMED " on ");
  AddWide(&Line, Record().OpenPath);
  Add(&Line, " after ");
  AddDecimal(&Line, Record().Tries);
  Add(&Line, Record().Tries == 1 ? " try" : " tries");
  AddTimeAndRestore(Record().StalledTick, "stalled", shown);
  EndLine();
}

#endif
