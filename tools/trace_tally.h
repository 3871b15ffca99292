// What korvane-demo watch makes of the driver's trace lines: the losses, the returns, the
// longest absence, each restore and the Windows error codes seen. Plain C++, no Windows.
//
// A trace line is the prefix, the event and its details, then the line end, as
// driver/trace_format.h has them (driver/trace.h writes the events); this reads the events
// `lost`, `back`, `stalled`, `resumed`, `done` and `init`, and every "error <decimal> (<NAME>)"
// in any line. An absence that no `back` ended is still lost at the end, and a stall that no
// `resumed` ended is still stalled at the end: also when `done` ended it, as it ends every watch. A
// `lost` line ends a stall too (the display went away while stalled); the summary says the stalls
// only when there were any. Losses, returns and stalls that got no line of their own are counted
// from the "; N more untraced" of the next line of their event or return, and from the
// "; untraced: ..." of a `done` line; the returns, the absences and the error codes listed are
// those of the lines.
#pragma once
#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "driver/trace_format.h"

// True when `line` is one of the driver's trace lines.
bool IsTraceLine(const std::string& line);

struct TraceReturn {
  long MsLost;   // the driver's own count, before " ms lost"; -1 when the line has none
  long Attempts; // before " attempt" (" attempts" unless 1); -1 when the line has none
  long Writes;   // the restore's writes and bytes; -1 when the line has none
  long Bytes;
};

struct TraceError {
  std::string Name; // the winerror.h name the driver gave, or "unknown"
  int Times;
};

class TraceTally {
public:
  // One trace line (with or without its line end), seen at `nowMs` on the watcher's clock.
  void Add(const std::string& line, uint64_t nowMs);

  // The summary, one line each, with the watch's time `watchedMs` and, when the display is
  // still lost, the absence up to the `done` line, or up to `nowMs` when none came.
  std::vector<std::string> Summary(uint64_t watchedMs, uint64_t nowMs) const;

  long Losses() const { return losses_; }
  const std::vector<TraceReturn>& Returns() const { return returns_; }
  const std::map<unsigned long, TraceError>& Errors() const { return errors_; }

private:
  long losses_ = 0;
  bool lost_ = false;
  uint64_t lostAtMs_ = 0;
  long lostAtDoneMs_ = -1;        // the absence that the last `done` ended, -1 when it ended none
  uint64_t longestWatchedMs_ = 0; // the longest absence from lost to back on the watcher's clock
  std::vector<TraceReturn> returns_; // one for each back line
  long untracedReturns_ = 0;         // returns that got no line (the driver's "more untraced")
  long stalls_ = 0;
  bool stalled_ = false;
  uint64_t stalledAtMs_ = 0;
  long stalledAtDoneMs_ = -1; // the stall that the last `done` ended, -1 when it ended none
  long longestStallMs_ = -1;  // the longest that a `resumed` line gave, -1 before one
  std::map<unsigned long, TraceError> errors_;
};
