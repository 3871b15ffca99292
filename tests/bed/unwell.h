// A display that keeps failing, in each of the patterns that a flaky cable, hub or USB serial
// driver gives, played for minutes of a host's traffic on the test clock: what the host's calls
// waited in all (per minute), the longest, and the trace lines that the pattern cost. The tests
// (tests/wine/unwell_test.cpp) play it with virtual waits (MakeDriverWaitsVirtual), counting
// what the calls would have waited; the bench (bench/unwell_bench.cpp) with real waits, timing
// the calls.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

enum class Unwell {
  WriteFails,        // every write fails with Error
  FlushFails,        // every write goes out whole and its flush fails with Error
  WriteCut,          // every write sends 2 bytes and fails with Error
  WriteShort,        // every write of more than 1 byte sends 1 and comes back short
  WriteTimesOut,     // every write waits out its timeout and fails with Error (121) or, with an
                     // Error of 0, comes back short with nothing sent
  StallComesAndGoes, // the writes time out (as WriteTimesOut) for BadMs, then go out for GoodMs
  DropsAndReturns,   // the display is pulled out for BadMs, then plugged in again for GoodMs
  OpenRefused,       // every write fails with Error, and every open of the port with 5
  ReopenRefused,     // every write fails with Error, and the port refuses to open again (5)
                     // for BadMs after each close
};

struct UnwellPattern {
  const char* Name;
  Unwell Kind;
  DWORD Error;
  DWORD BadMs, GoodMs; // for the patterns that come and go
};

// Every pattern, one a row.
const std::vector<UnwellPattern>& UnwellPatterns();

struct UnwellFigures {
  double Minutes;                 // of the host's time played
  long Calls;                     // the host's calls
  double BlockedMs;               // what the calls waited in all
  double WorstCallMs;             // the longest call
  std::string WorstCall;          // which call that was, and when
  size_t TraceLines;              // after the warm-up: the first minute, or half a shorter play
  double TraceLinesPerHour;       // the same, per hour
  long PortOpens;                 // the driver's opens of a COM port
  long ViewerHeld;                // with a stuck viewer: the lines that it held
  std::vector<std::string> Lines; // every trace line of the play, in order, then Done's
  double BlockedPerMinuteMs() const { return BlockedMs / Minutes; }
  double PortOpensPerMinute() const { return PortOpens / Minutes; }
};

// Opens the driver on the display at COM`com` (attached and installed here; with an `id`, a
// display that answers the ID query with it, and a session that asks for it), draws a screen,
// then plays `pattern` for `minutes` of the host's time (the test clock) under a host that sets a
// position and writes 20 bytes of text, a call about every 100 ms, or at once when the call
// before took longer. With `virtualWaits` a call's time is what the test clock moved while it ran;
// otherwise its wall time (the test clock moved on by as much). With `stuckViewerMs`, a
// debug-output viewer that runs but does not take lines holds each line that long for the whole
// play (StallTraceOutput, which moves the test clock on by as much); then it takes lines again.
// The play ends with Done on the test clock, once the failures have ended and the rest that the
// driver gave the viewer has run out. Leaves the bed reset.
UnwellFigures PlayUnwellPattern(const UnwellPattern& pattern, int com, double minutes,
                                bool virtualWaits, const char* id = "", DWORD stuckViewerMs = 0);
