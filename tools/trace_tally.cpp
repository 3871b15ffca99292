/*
 * Turns trace lines, given one at a time with their times, into counts and durations, and those
 * into a printable summary. Add strips a line, collects its error codes, then moves two states,
 * lost and stalled, according to its event. Summary changes nothing and measures what is still
 * open up to the time it is given. Lines must come in order and on one clock, because durations
 * are unsigned differences between nowMs values.
 */
#include "tools/trace_tally.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

// The decimal number that ends just before `marker` in `text`, or -1 when there is none.
long NumberBefore(const std::string& text, const char* marker) {
  // Takes the first place where the marker occurs, and the digits must touch it: in "after 1234 ms
  // lost" the marker " ms lost" gives 1234.
  size_t at = text.find(marker);
  if (at == std::string::npos)
    return -1;
  size_t start = at;
  while (start > 0 && text[start - 1] >= '0' && text[start - 1] <= '9')
    --start;
  if (start == at)
    return -1;
  return strtol(text.substr(start, at - start).c_str(), NULL, 10);
}

std::string Format(const char* format, long a, long b = 0, long c = 0, long d = 0) {
  char line[160];
  snprintf(line, sizeof line, format, a, b, c, d);
  return line;
}

} // namespace

bool IsTraceLine(const std::string& line) {
  return line.compare(0, TracePrefixChars, TracePrefix) == 0;
}

void TraceTally::Add(const std::string& rawLine, uint64_t nowMs) {
  std::string line = rawLine;
  // The size test comes first, since the subtraction would wrap round on a shorter line.
  if (line.size() >= TraceLineEndChars &&
      line.compare(line.size() - TraceLineEndChars, TraceLineEndChars, TraceLineEnd) == 0)
    line.resize(line.size() - TraceLineEndChars);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
    line.pop_back(); // and a line end that the line got on its way, as a log's \r\n
  if (!IsTraceLine(line))
    return;
  std::string details = line.substr(TracePrefixChars);
  std::string event = details.substr(0, details.find_first_of(" :,"));

  // Every "error <decimal> (<NAME>)".
  for (size_t at = details.find("error "); at != std::string::npos;
       at = details.find("error ", at + 1)) {
    const char* digits = details.c_str() + at + 6;
    char* end = NULL;
    unsigned long code = strtoul(digits, &end, 10);
    // strtoul also accepts leading spaces and a sign, so the first character is itself tested for
    // being a digit.
    if (end == digits || *digits < '0' || *digits > '9')
      continue;
    std::string name = "unknown";
    if (strncmp(end, " (", 2) == 0) {
      const char* close = strchr(end + 2, ')');
      if (close)
        name = std::string(static_cast<const char*>(end) + 2, close);
    }
    // A new entry starts with Times 0, which marks the code as first seen; the name from that time
    // stays.
    TraceError& error = errors_[code];
    if (error.Times == 0)
      error.Name = name;
    ++error.Times;
  }

  // Repeats that got no line of their own: "; N more untraced" in the next line of the event or
  // of its return, and Done's "; untraced: N lost, N back, N stalled, N resumed".
  long more = NumberBefore(details, " more untraced");
  // A lost line with "; 3 more untraced" thus counts as 1 + 3 = 4 losses.
  more = more < 0 ? 0 : more;
  const size_t untold = details.find("; untraced: ");
  if (event == KORVANE_TRACE_DONE && untold != std::string::npos) {
    // The added comma lets the last count match too: "; untraced: 2 lost, 1 back" gives 2 and 1,
    // and -1 for stalled, which adds nothing.
    const std::string counts = details.substr(untold) + ",";
    const long lost = NumberBefore(counts, " lost,"), back = NumberBefore(counts, " back,");
    const long stalled = NumberBefore(counts, " stalled,");
    losses_ += lost > 0 ? lost : 0;
    untracedReturns_ += back > 0 ? back : 0;
    stalls_ += stalled > 0 ? stalled : 0;
  }

  // These three events end a stall without a resumed line. Of them, done keeps its length for the
  // summary; lost and init reset it to -1.
  if (event == KORVANE_TRACE_LOST || event == KORVANE_TRACE_DONE || event == KORVANE_TRACE_INIT) {
    stalledAtDoneMs_ =
        event == KORVANE_TRACE_DONE && stalled_ ? static_cast<long>(nowMs - stalledAtMs_) : -1;
    stalled_ = false;
  }
  if (event == KORVANE_TRACE_STALLED) {
    stalls_ += 1 + more;
    stalled_ = true;
    stalledAtMs_ = nowMs;
  } else if (event == KORVANE_TRACE_RESUMED) {
    long ms = NumberBefore(details, " ms stalled");
    longestStallMs_ = ms > longestStallMs_ ? ms : longestStallMs_;
    stalled_ = false;
  } else if (event == KORVANE_TRACE_LOST) {
    losses_ += 1 + more;
    // A second lost before any back keeps the first time, so the absence is measured from its
    // start.
    if (!lost_)
      lostAtMs_ = nowMs;
    lost_ = true;
  } else if (event == KORVANE_TRACE_BACK) {
    TraceReturn back;
    back.MsLost = NumberBefore(details, " ms lost");
    back.Attempts = NumberBefore(details, " attempt");
    back.Writes = NumberBefore(details, " writes");
    back.Bytes = NumberBefore(details, " bytes");
    returns_.push_back(back);
    untracedReturns_ += more;
    // The watcher's own measure, for when no back line gives a length; without a loss before it
    // there is no start to measure from.
    if (lost_ && nowMs - lostAtMs_ > longestWatchedMs_)
      longestWatchedMs_ = nowMs - lostAtMs_;
    lost_ = false;
  } else if (event == KORVANE_TRACE_DONE) {
    // Fixes the absence here, so that the time until the process exits is not added: lost at 5000
    // and done at 8000 leaves 3000.
    lostAtDoneMs_ = lost_ ? static_cast<long>(nowMs - lostAtMs_) : -1;
    lost_ = false;
  } else if (event == KORVANE_TRACE_INIT) {
    lost_ = false;
    lostAtDoneMs_ = -1; // a new session: what the Done before it ended was not the end
  }
}

std::vector<std::string> TraceTally::Summary(uint64_t watchedMs, uint64_t nowMs) const {
  std::vector<std::string> lines;
  lines.push_back("Summary");
  // Tenths are cut, not rounded: 61990 ms prints as 61.9 s.
  lines.push_back(Format("  Watched:          %ld.%01ld s", static_cast<long>(watchedMs / 1000),
                         static_cast<long>(watchedMs % 1000 / 100)));
  lines.push_back(Format("  Losses:           %ld", losses_));
  lines.push_back(
      Format("  Returns:          %ld", static_cast<long>(returns_.size()) + untracedReturns_));

  // The longest absence: the driver's own count where its line gives one, else the watcher's.
  long longest = -1;
  for (const TraceReturn& back : returns_)
    longest = back.MsLost > longest ? back.MsLost : longest;
  if (longest < 0 && !returns_.empty())
    longest = static_cast<long>(longestWatchedMs_);
  long ongoing = lost_ ? static_cast<long>(nowMs - lostAtMs_) : lostAtDoneMs_;
  // An ongoing absence of 3000 ms against a longest of 1200 takes this form; against 5000 the next
  // one prints both.
  if (ongoing >= 0 && ongoing >= longest)
    lines.push_back(Format("  Longest absence:  %ld ms, still lost at the end", ongoing));
  else if (ongoing >= 0)
    lines.push_back(
        Format("  Longest absence:  %ld ms; still lost at the end, for %ld ms", longest, ongoing));
  else if (longest >= 0)
    lines.push_back(Format("  Longest absence:  %ld ms", longest));
  else
    lines.push_back("  Longest absence:  none");

  if (stalls_ > 0) {
    std::string line = Format("  Stalls:           %ld", stalls_);
    if (longestStallMs_ >= 0)
      line += Format(", the longest %ld ms", longestStallMs_);
    long stalledNow = stalled_ ? static_cast<long>(nowMs - stalledAtMs_) : stalledAtDoneMs_;
    if (stalledNow >= 0)
      line += Format("; still stalled at the end, for %ld ms", stalledNow);
    lines.push_back(line);
  }

  for (size_t i = 0; i < returns_.size(); ++i) {
    const TraceReturn& back = returns_[i];
    // A number that the back line lacked prints as -1.
    lines.push_back(Format("  Return %ld:         %ld ms lost, %ld attempt",
                           static_cast<long>(i + 1), back.MsLost, back.Attempts) +
                    (back.Attempts == 1 ? "" : "s") +
                    Format("; restore %ld writes, %ld bytes", back.Writes, back.Bytes));
  }

  if (errors_.empty()) {
    lines.push_back("  Windows errors:   none");
  } else {
    bool first = true;
    // The map is ordered by code, so the errors print in ascending order, not in the order seen.
    for (const auto& entry : errors_) {
      std::string line = first ? "  Windows errors:   " : "                    ";
      line += Format("%ld (", static_cast<long>(entry.first)) + entry.second.Name +
              Format("), %ld time", entry.second.Times);
      if (entry.second.Times != 1)
        line += "s";
      lines.push_back(line);
      first = false;
    }
  }
  return lines;
}
