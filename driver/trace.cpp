#include "driver/trace.h"

#include <string.h>
#include <wchar.h>

#include "driver/trace_format.h"
#include "portable/hex_digits.h"
#include "portable/text_list.h"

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
    digits[count++] = HexDigits[value % base];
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

// The Windows error codes that the trace names, and their winerror.h names without "ERROR_" in
// the same order: two tables, which cost the DLL less than a text and its address for each.
const uint16_t NamedErrors[] = {
    ERROR_INVALID_FUNCTION,
    ERROR_FILE_NOT_FOUND,
    ERROR_PATH_NOT_FOUND,
    ERROR_ACCESS_DENIED,
    ERROR_INVALID_HANDLE,
    ERROR_NOT_READY,
    ERROR_BAD_COMMAND,
    ERROR_GEN_FAILURE,
    ERROR_SHARING_VIOLATION,
    ERROR_NOT_SUPPORTED,
    ERROR_INVALID_PARAMETER,
    ERROR_SEM_TIMEOUT,
    ERROR_BUSY,
    ERROR_OPERATION_ABORTED,
    ERROR_IO_DEVICE,
    ERROR_DEVICE_NOT_CONNECTED,
};
const char ErrorNames[] = "INVALID_FUNCTION\0FILE_NOT_FOUND\0PATH_NOT_FOUND\0ACCESS_DENIED\0"
                          "INVALID_HANDLE\0NOT_READY\0BAD_COMMAND\0GEN_FAILURE\0"
                          "SHARING_VIOLATION\0NOT_SUPPORTED\0INVALID_PARAMETER\0SEM_TIMEOUT\0"
                          "BUSY\0OPERATION_ABORTED\0IO_DEVICE\0DEVICE_NOT_CONNECTED";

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
  size_t named = 0;
  while (named < sizeof NamedErrors / sizeof NamedErrors[0] && NamedErrors[named] != error)
    ++named;
  if (named < sizeof NamedErrors / sizeof NamedErrors[0]) {
    Add(out, "ERROR_");
    Add(out, NthText(ErrorNames, sizeof ErrorNames, named));
  } else {
    Add(out, "unknown");
  }
  Add(out, ")");
}

// The line end after `text`, a line of TraceLineChars + 1 characters: it is never cut.
void AddLineEnd(TraceText* text) {
  if (text->Length > TraceLineChars - TraceLineEndChars)
    text->Length = TraceLineChars - TraceLineEndChars;
  for (const wchar_t* end = TraceLineEndWide; *end; ++end)
    text->Chars[text->Length++] = *end;
  text->Chars[text->Length] = L'\0';
}

// Add, AddWide and AddDecimal for the line being built, as most calls do: without the line's
// address at each.
__attribute__((noinline)) void AddLine(const char* text) {
  Add(&Line, text);
}

__attribute__((noinline)) void AddLineWide(const wchar_t* text) {
  AddWide(&Line, text);
}

__attribute__((noinline)) void AddLineDecimal(unsigned long value) {
  AddDecimal(&Line, value);
}

// The same for the reason of an attempt being built.
__attribute__((noinline)) void AddReason(const char* text) {
  Add(&Reason, text);
}

void BeginLine(const char* event) {
  StartText(&Line, LineChars, TraceLineChars + 1);
  AddLineWide(TracePrefixWide);
  AddLine(event);
}

// ---- The way out: a queue, written to the viewer outside the session lock ----
//
// OutputDebugStringW waits up to about 10 s for a debug-output viewer that runs but does not
// take lines, so no line is written where it is made, under the session lock: it is put in a
// queue, and the queue is written once the lock is released (WriteQueuedTrace, which
// UnlockSession calls), by one thread at a time. A thread that finds another one writing leaves
// its lines to it and returns at once. The writer writes the lines in the order in which they
// were made; after a line that the viewer held S ms, TraceStallMs or more (it stalled), it
// stops, and the viewer gets a rest of ViewerRestsPerStall x S ms (trace.h): no call writes to it
// then, whatever lines the calls make meanwhile, so that a viewer that holds every line costs the
// host at most S ms out of every 20 x S. The first call after the rest writes what waits. So no
// call waits for the viewer while it holds the lock, and no call waits for a stalled viewer more
// than once. The rest is kept as its start and its length (0 until the first stall), compared by
// unsigned difference, so that neither the tick count at load nor its wrap every 49.7 days
// makes it last longer.
//
// The queue holds TraceQueueChars characters, lines and their terminators (32 KiB): 165 lines
// of 98 characters, the walk's line for an installed display that is unplugged, so every line
// of an Init on a machine with 160 installed displays. A line that does not fit is dropped: the
// queue keeps the older lines and writes them first, then a line that says how many were
// dropped. The drops are counted in a mark at the queue's end (the mark, the count, at most
// 65535, and a terminator), for which a line is queued only if it leaves room.

enum { TraceQueueChars = 16384, DropMarkChars = 3 };
const wchar_t DropMark = L'\x01'; // a line starts with the prefix: never with this

SRWLOCK QueueGuard = SRWLOCK_INIT; // guards Queued, QueuedChars and EndsWithMark
wchar_t Queued[TraceQueueChars];   // the lines, each with its terminator, oldest first
size_t QueuedChars;
bool EndsWithMark;         // the last entry is a drop mark
volatile LONG LinesQueued; // the queue is not empty
volatile LONG Writing;     // a thread is writing the queue
// The viewer's rest after its last stall: from RestStartTick, RestMs long. Read and written only
// by the thread that set Writing.
DWORD RestStartTick, RestMs;

void QueueLine(const wchar_t* chars, size_t length) {
  AcquireSRWLockExclusive(&QueueGuard);
  wchar_t* end = Queued + QueuedChars;
  if (QueuedChars + length + 1 + DropMarkChars <= TraceQueueChars) {
    memmove(end, chars, (length + 1) * sizeof(wchar_t));
    QueuedChars += length + 1;
    EndsWithMark = false;
  } else if (!EndsWithMark) {
    end[0] = DropMark;
    end[1] = 1;
    end[2] = L'\0';
    QueuedChars += DropMarkChars;
    EndsWithMark = true;
  } else if (end[-2] != 0xFFFF) {
    ++end[-2];
  }
  ReleaseSRWLockExclusive(&QueueGuard);
  InterlockedExchange(&LinesQueued, 1);
}

// Takes the oldest entry into `line`, of TraceLineChars + 1 characters. Returns false when none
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
  if (QueuedChars == 0) {
    EndsWithMark = false;
    InterlockedExchange(&LinesQueued, 0);
  }
  ReleaseSRWLockExclusive(&QueueGuard);
  return chars > 0;
}

// A drop mark taken from the queue becomes its line, in place:
// "<prefix>dropped N lines: the trace's queue was full<line end>".
void SayDropped(wchar_t* line) {
  const unsigned long dropped = line[1];
  TraceText text;
  StartText(&text, line, TraceLineChars + 1);
  AddWide(&text, TracePrefixWide);
  Add(&text, KORVANE_TRACE_DROPPED " ");
  AddCount(&text, dropped, "line");
  Add(&text, ": the trace's queue was full");
  AddLineEnd(&text);
}

void EndLine() {
  AddLineEnd(&Line);
  QueueLine(Line.Chars, Line.Length);
}

// The Windows functions of link/ by Win32Call, from CallCreateFileW on.
const char CallNames[] =
    "CreateFileW\0WriteFile\0FlushFileBuffers\0ReadFile\0RegOpenKeyExW\0CreateMutexW";

void RememberOpenPort(const wchar_t* path, const wchar_t* instance) {
  TraceText text = {Record().OpenPath, CandidatePathChars, 0};
  AddWide(&text, path);
  text = {Record().OpenInstance, InstanceNameChars, 0};
  AddWide(&text, instance);
}

void AddOpenPort() {
  AddLineWide(Record().OpenPath);
  AddLine(" (instance ");
  AddLineWide(Record().OpenInstance);
  AddLine(")");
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
  AddLine(" in ");
  if (Record().EntryPoint) {
    AddLine("DISPLAYDLL_");
    AddLine(Record().EntryPoint);
  }
  AddLine(": ");
}

// "<Windows call> failed, error N (NAME)"
void AddFailedCall(const Win32Failure* failure) {
  AddLine(NthText(CallNames, sizeof CallNames, failure->Call - CallCreateFileW));
  AddLine(" failed, ");
  AddError(&Line, failure->Code);
}

// ", T ms <what>; restore W writes, B bytes": the time since `sinceTick` and the size of the
// restore that `shown` is about to give the display.
void AddTimeAndRestore(uint32_t sinceTick, const char* what, const DisplayMemory* shown) {
  RestoreSize size = {0, 0};
  ReplayDisplay(shown, CountRestore, &size);
  AddLine(", ");
  AddLineDecimal(static_cast<uint32_t>(GetTickCount() - sinceTick));
  AddLine(" ms ");
  AddLine(what);
  AddLine("; restore ");
  AddLineDecimal(size.Writes);
  AddLine(" writes, ");
  AddLineDecimal(size.Bytes);
  AddLine(" bytes");
}

// The count of left-out repeats that the line being made tells (EndRepeatLine).
uint32_t* UntoldCount;

// Whether the line of a loss or a stall (`failure` the call that failed, null for a write that
// came back short), or of its return (`failure` ignored), gets no line: a setback like the last
// one that got a line, less than TraceRepeatMs after it, or the return of such a one less than
// TraceRepeatMs after that line. It is then counted. Either way UntoldCount is set to the count
// of its kind, which the line tells when it is written.
__attribute__((noinline)) bool Untraced(int kind, bool isReturn, const Win32Failure* failure,
                                        bool setback) {
  TraceRecord::Repeats& repeats = Record().Repeated[kind];
  const uint32_t now = GetTickCount();
  const bool soon = now - repeats.LineTick < TraceRepeatMs;
  bool untraced = repeats.Untraced && soon;
  if (!isReturn) {
    const uint32_t key = failure ? failure->Code << 3 | failure->Call : ~0u;
    untraced = setback && key == repeats.Last && soon;
    repeats.Untraced = untraced;
    if (!untraced) {
      repeats.Last = key;
      repeats.LineTick = now;
    }
  }
  UntoldCount = &repeats.Untold[isReturn];
  *UntoldCount += untraced;
  return untraced;
}

// Ends the line of a loss, a stall or a return with "; N more untraced" when the count that
// Untraced set is not 0, which it then is.
__attribute__((noinline)) void EndRepeatLine() {
  if (*UntoldCount != 0) {
    AddLine("; ");
    AddLineDecimal(*UntoldCount);
    AddLine(" more untraced");
    *UntoldCount = 0;
  }
  EndLine();
}

// "; untraced: N lost, N back, N stalled, N resumed" for the counts that are not 0, which they
// then are; and the repeats are forgotten, so that the next loss and stall get their lines.
void AddUntold() {
  const char* name = "lost\0back\0stalled\0resumed";
  const char* separator = "; untraced: ";
  for (TraceRecord::Repeats& repeats : Record().Repeated) {
    for (uint32_t& count : repeats.Untold) {
      if (count != 0) {
        AddLine(separator);
        separator = ", ";
        AddLineDecimal(count);
        Put(&Line, L' ');
        AddLine(name);
        count = 0;
      }
      while (*name++ != '\0') {
      }
    }
    repeats.Last = 0;
    repeats.Untraced = false;
  }
}

} // namespace

void WriteQueuedTrace() {
  while (LinesQueued && InterlockedCompareExchange(&Writing, 1, 0) == 0) {
    wchar_t line[TraceLineChars + 1];
    bool resting = GetTickCount() - RestStartTick < RestMs;
    while (!resting && TakeOldestLine(line)) {
      if (line[0] == DropMark)
        SayDropped(line);
      const DWORD start = GetTickCount();
      OutputDebugStringW(line);
      const DWORD held = GetTickCount() - start;
      resting = held >= TraceStallMs;
      if (resting) {
        RestStartTick = start + held;
        RestMs = held * ViewerRestsPerStall;
      }
    }
    InterlockedExchange(&Writing, 0);
    if (resting)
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
  Record().FlushNotDoneTold = false;
  ToldClaims.Count = 0;
  BeginLine(KORVANE_TRACE_INIT " parameters \"");
  AddLine(parameters);
  AddLine("\", ");
  if (requestedId < 0) {
    AddLine("any display");
  } else {
    AddLine("id ");
    AddHex(&Line, static_cast<unsigned long>(requestedId));
  }
  EndLine();
}

void TraceCandidate(const DeviceInstance* instance, DWORD error) {
  BeginLine(KORVANE_TRACE_CANDIDATE " ");
  AddLineWide(instance->KeyName);
  const wchar_t* parts[] = {instance->PortName, instance->CandidatePath};
  for (const wchar_t* part : parts) {
    if (*part) {
      AddLine(" ");
      AddLineWide(part);
    }
  }
  AddLine(": ");
  AddLine(VerdictText(instance->Verdict));
  AddErrorIfAny(error);
  EndLine();
}

void TraceProbe(const wchar_t* path, const ProbeAnswer* answer, uint16_t id) {
  BeginLine(KORVANE_TRACE_PROBE " ");
  AddLineWide(path);
  if (answer->Failure.Call == CallCreateFileW) {
    AddLine(": open failed, ");
    AddError(&Line, answer->Failure.Code);
  } else if (!answer->QuerySent) {
    AddLine(": query not sent");
    if (answer->Failure.Call == CallWriteFile) {
      AddLine(", ");
      AddError(&Line, answer->Failure.Code);
    }
  } else if (AnsweredWhole(*answer)) {
    AddLine(": answered ");
    AddHex(&Line, id);
  } else {
    AddLine(": no answer (");
    AddLineDecimal(answer->AnswerBytes);
    AddLine(" of 2 bytes)");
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
  AddLine(text);
  AddErrorIfAny(error);
  EndLine();
}

void TraceClaimUnavailable(const char* what, DWORD error) {
  BeginLine(KORVANE_TRACE_CLAIM " of ");
  AddLine(what);
  AddLine(" not made, ");
  AddError(&Line, error);
  AddLine("; the session goes on without it");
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
    AddLine(", ");
    AddLineWide(Record().OpenPath);
    AddLine(" closed");
  } else if (lost) {
    AddLine(" while the display was lost, after ");
    AddCount(&Line, Record().FailedAttempts, "failed attempt");
  } else {
    AddLine(", no port was open");
  }
  AddUntold();
  EndLine();
}

void TraceLoss(const Win32Failure* failure, bool setback) {
  TraceRecord& record = Record();
  record.LostTick = GetTickCount();
  record.FailedAttempts = 0;
  if (Untraced(RepeatedLosses, false, failure, setback))
    return; // the last reason is kept: the first attempt of a repeat tells no news
  record.LastReason[0] = L'\0';
  BeginLineIn(KORVANE_TRACE_LOST);
  AddFailedCall(failure);
  AddLine("; ");
  AddLineWide(record.OpenPath);
  AddLine(" closed");
  EndRepeatLine();
}

namespace {
// The reasons of failed attempts by AttemptFailure, in one list (text_list.h), each with the
// places of its parts: the subject (the instance or port), the ID that answered, the session's
// ID and the failure text. A list of texts costs the DLL less than code for each reason.
enum : char { ReasonSubject = 1, ReasonAnsweredId, ReasonWantedId, ReasonText };
const char ReasonTexts[] = "\4\0"
                           "no present candidate\0"
                           "instance \1 is not a present candidate\0"
                           "\1 open failed\0"
                           "\1 did not answer the ID query\0"
                           "\1 answered \2, not \3\0"
                           "instance \1 is another session's display\0"
                           "\1 answered \2, another session's display";
} // namespace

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
    AddReason(text);
  Put(&Reason, L'|');
  AddDecimal(&Reason, error);
  if (wcscmp(Reason.Chars, record.LastReason) == 0)
    return;
  wcscpy(record.LastReason, Reason.Chars);

  StartText(&Reason, ReasonBuffer, TraceReasonChars);
  for (const char* c = NthText(ReasonTexts, sizeof ReasonTexts, reason); *c; ++c) {
    if (*c == ReasonSubject)
      AddWide(&Reason, subject);
    else if (*c == ReasonAnsweredId)
      AddHex(&Reason, answeredId);
    else if (*c == ReasonWantedId)
      AddHex(&Reason, wantedId);
    else if (*c == ReasonText)
      AddReason(text);
    else
      Put(&Reason, static_cast<unsigned char>(*c));
  }
  if (error != 0) {
    AddReason(", ");
    AddError(&Reason, error);
  }
  BeginLine(KORVANE_TRACE_ATTEMPT " ");
  AddLineDecimal(record.FailedAttempts);
  AddLine(" failed: ");
  AddLineWide(Reason.Chars);
  EndLine();
}

void TraceReopened(const wchar_t* path, const wchar_t* instance) {
  RememberOpenPort(path, instance);
}

void TraceBack(const DisplayMemory* shown) {
  if (Untraced(RepeatedLosses, true, NULL, false))
    return;
  BeginLine(KORVANE_TRACE_BACK " on ");
  AddOpenPort();
  AddLine(" after ");
  AddCount(&Line, Record().FailedAttempts + 1, "attempt");
  AddTimeAndRestore(Record().LostTick, "lost", shown);
  EndRepeatLine();
}

void TraceStall(const Win32Failure* failure, DWORD written, DWORD count, bool setback) {
  TraceRecord& record = Record();
  record.StalledTick = GetTickCount();
  record.Tries = 0;
  if (Untraced(RepeatedStalls, false, failure, setback))
    return;
  BeginLineIn(KORVANE_TRACE_STALLED);
  if (failure) {
    AddFailedCall(failure);
  } else {
    AddLine("WriteFile took ");
    AddLineDecimal(written);
    AddLine(" of ");
    AddLineDecimal(count);
    AddLine(" bytes");
  }
  AddLine("; ");
  AddLineWide(record.OpenPath);
  AddLine(" kept open");
  EndRepeatLine();
}

void TraceTry() {
  ++Record().Tries;
}

void TraceResumed(const DisplayMemory* shown) {
  if (Untraced(RepeatedStalls, true, NULL, false))
    return;
  BeginLine(KORVANE_TRACE_RESUMED " on ");
  AddLineWide(Record().OpenPath);
  AddLine(" after ");
  AddLineDecimal(Record().Tries);
  AddLine(Record().Tries == 1 ? " try" : " tries");
  AddTimeAndRestore(Record().StalledTick, "stalled", shown);
  EndRepeatLine();
}

void TraceFlushNotDone(const Win32Failure* failure) {
  if (Record().FlushNotDoneTold)
    return;
  Record().FlushNotDoneTold = true;
  BeginLineIn(KORVANE_TRACE_FLUSH " not done");
  AddFailedCall(failure);
  Add(&Line, " after a write; taken as nothing to flush");
  EndLine();
}

#endif
