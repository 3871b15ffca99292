// The driver's trace: one line per event through OutputDebugStringW, which the Windows
// debug-output viewer and any debugger show, so that a user can see what the driver did on a
// machine where nobody else can look. Each line is the prefix, the event and its details, then
// the line end (trace_format.h), at most TraceLineChars characters with its prefix and its line
// end (longer detail is cut); packaging/README.txt, the user's guide, describes every event.
// Nothing is written on the normal path of a call while the display is attached: only Init,
// Done, a loss, the failed attempts after it and the return, and a display that stopped taking
// bytes and took them again, write lines, and a port whose driver does not flush (once).
// korvane-demo watch reads these lines (tools/trace_tally: the events `init`, `lost`, `back`,
// `stalled`, `resumed` and `done`, and every "error N (NAME)"), so a change of their words is a
// change there too.
//
// The trace is a leaf of the driver: it includes nothing of the session and reaches nothing of
// it. It keeps its own record (TraceRecord below), which the session writes only through these
// functions.
//
// All of these expect the session lock to be held: the line is built in one static buffer. The
// lines wait in a bounded queue and reach OutputDebugStringW only through WriteQueuedTrace,
// which is called without the lock (trace.cpp tells how, and what happens when the queue is
// full or the viewer stalls), so that a debug-output viewer that does not take lines holds up
// no other call.
// Built with KORVANE_UNTRACED (a bench-only build of the DLL) the trace is compiled out.
#pragma once
#include <windows.h>
#include <stdint.h>

#include "portable/display_memory.h"
#include "link/claim.h"
#include "link/discovery.h"
#include "link/win32_failure.h"

enum { TraceLineChars = 512 };

// Why a recovery attempt did not find the display.
enum AttemptFailure {
  AttemptKeysUnreadable,  // the registry lists could not be opened: `text` says which
  AttemptNoCandidate,     // no present candidate (without an ID)
  AttemptInstanceMissing, // the instance that answered at Init is not a candidate (with an ID)
  AttemptOpenFailed,      // the candidate's port did not open
  AttemptNoAnswer,        // the port opened but took no ID query or gave it no whole answer
  AttemptWrongAnswer,     // with an ID: the port answered with another ID
  AttemptOtherInstance,   // without an ID: another live session claims the instance `subject`
  AttemptOtherId,         // without an ID: the port answered with an ID that another claims
};

enum { TraceReasonChars = 256 };

// What the trace keeps of the session, held and written by trace.cpp alone, under the session
// lock: the entry point that holds the session lock, named in the line of a loss; the
// time of the loss, the failed attempts since and what the last reason was about (its kind, the
// instance or port, the registry list and the error code, not its whole text); the port and
// instance of the open port, for the lines of a loss and a return.
struct TraceRecord {
  const char* EntryPoint; // after "DISPLAYDLL_"; null before the first entry point that traces
  uint32_t LostTick;
  uint32_t FailedAttempts;
  wchar_t LastReason[TraceReasonChars];
  wchar_t OpenPath[CandidatePathChars];
  wchar_t OpenInstance[InstanceNameChars];
  // The time the display stalled, and the tries since.
  uint32_t StalledTick;
  uint32_t Tries;
  // Whether this session traced a flush that its port's driver does not do.
  bool FlushNotDoneTold;
  // The repeats of a lost line and of a stalled line (TraceRepeatMs), each with its return.
  struct Repeats {
    uint32_t Last;      // the Windows call and error code of the last line, 0 for none
    uint32_t LineTick;  // when it was written
    uint32_t Untold[2]; // events and returns since then without a line
    bool Untraced;      // the event now going on got no line: nor does its return, soon
  } Repeated[2];        // RepeatedLosses, RepeatedStalls
};

// Each event is declared once, through KORVANE_TRACED: a function of trace.cpp, or, built
// with KORVANE_UNTRACED, an empty inline function, so that the calls cost nothing.
#ifdef KORVANE_UNTRACED
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define KORVANE_TRACED(...)                                                                        \
  inline __VA_ARGS__ {}
#else
#define KORVANE_TRACED(...) __VA_ARGS__;
#endif

// Writes the queued lines to the viewer, in order, unless another thread is writing them or the
// viewer rests. Called without the session lock, after every call that held it; returns at once
// when no line waits. A line that the viewer held S ms, TraceStallMs or more, stops the writer,
// and no call writes to the viewer for the next ViewerRestsPerStall x S ms.
enum { TraceStallMs = 1000, ViewerRestsPerStall = 19 };
KORVANE_TRACED(void WriteQueuedTrace())

// The entry point that holds the session lock, by its name after "DISPLAYDLL_" (a string
// literal): the trace puts the prefix before it, which keeps one copy of it in the DLL.
KORVANE_TRACED(void TraceEntryPoint(const char* name))

// Init: its parameters as read, each instance of the walk with its verdict, each probe's
// answer, then the port it opened or its failure text (with the Windows error code that caused
// it, 0 for none).
KORVANE_TRACED(void TraceInit(const char* parameters, int32_t requestedId))
// A candidate's line; `error`, when not 0, is why its port did not open (Init without an ID).
KORVANE_TRACED(void TraceCandidate(const DeviceInstance* instance, DWORD error = 0))
KORVANE_TRACED(void TraceProbe(const wchar_t* path, const ProbeAnswer* answer, uint16_t id))
KORVANE_TRACED(void TraceOpened(const wchar_t* path, const wchar_t* instance))
KORVANE_TRACED(void TraceInitFailed(const char* text, DWORD error))
// Init could not make the claim on `what` ("the instance", "the ID"): the named object failed
// with `error`.
KORVANE_TRACED(void TraceClaimUnavailable(const char* what, DWORD error))
// A claim that `holder` found another session's: the ID claim that stopped an Init, or (with an
// error) an object that this process was refused, which the driver takes as another session's
// claim wherever it meets it. A refused one is told once per name from one Init to the next,
// for the first ToldClaimsKept names; the others are not told.
enum { ToldClaimsKept = 8 };
KORVANE_TRACED(void TraceClaimOfAnother(const ClaimHolder* holder))

// Done, with what it closed.
KORVANE_TRACED(void TraceDone(bool portOpen, bool lost))

// A loss, or a stall, that is a setback (the display failed again soon after it came back,
// attempt_clock.h) like the last one that got a line (the same Windows call and error code; for
// a write that came back short, any counts), less than TraceRepeatMs after that line, gets no
// line, nor does its return: they are counted, and the next line of the event, or
// of its return, or Done's, says how many ("; N more untraced"), so that a display that keeps
// failing in the same way writes a few lines a minute, whatever the pattern.
enum { TraceRepeatMs = 60000, RepeatedLosses = 0, RepeatedStalls = 1 };

// The port failed in the traced entry point and was closed: starts the count of attempts and
// of the time lost.
KORVANE_TRACED(void TraceLoss(const Win32Failure* failure, bool setback))
// One attempt found nothing; a line only for the first and when the reason is news: of another
// kind, or naming another instance or port, registry list or error code than the attempt
// before (another ID answered by the same port is not news). `subject` is the instance or port
// path that the reason names, `text` the failure text of unreadable registry lists, `error` the
// Windows error code (0 for none); for AttemptWrongAnswer, the ID that came and the session's.
KORVANE_TRACED(void TraceAttemptFailed(AttemptFailure reason, const wchar_t* subject,
                                       const char* text, DWORD error, uint32_t answeredId = 0,
                                       uint32_t wantedId = 0))
// The attempt that found the display: its port, the attempts and the time since the loss, and
// the size of the restore that `shown` is about to give it.
KORVANE_TRACED(void TraceReopened(const wchar_t* path, const wchar_t* instance))
KORVANE_TRACED(void TraceBack(const DisplayMemory* shown))

// The display stopped taking bytes in the traced entry point, its port kept open: a write that
// took `written` of `count` bytes (`failure` null), or that failed as `failure` says. Starts the
// count of tries and of the time stalled.
KORVANE_TRACED(void TraceStall(const Win32Failure* failure, DWORD written, DWORD count,
                               bool setback))
// One try of the stalled display (no line).
KORVANE_TRACED(void TraceTry())
// The try that went through: the tries and the time since the stall, and the size of the
// restore that `shown` is about to give it.
KORVANE_TRACED(void TraceResumed(const DisplayMemory* shown))

// A flush that the port's driver does not do (`failure`: FlushFileBuffers' error, 1 or 50) after
// a write that went out: the line once a session, from Init to Done.
KORVANE_TRACED(void TraceFlushNotDone(const Win32Failure* failure))

#ifdef KORVANE_UNTRACED
#pragma GCC diagnostic pop
#endif
#undef KORVANE_TRACED
