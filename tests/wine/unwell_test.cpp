// A display that keeps failing, in every pattern of tests/bed/unwell.h, for three minutes of a
// host that calls ten times a second, with empty parameters and with an ID (whose attempts ask
// each display for its ID first): the host's calls wait no more than 5% of its time, no call
// waits longer than the user's guide says a call may, and after the first minute the trace
// writes a few lines a minute, not a pair a call. Played on the test clock with virtual waits,
// so that what is held is what the calls would have waited, counted, not timed.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "link/serial_port.h"
#include "tests/bed/bed_test.h"
#include "tests/bed/line_timing.h"
#include "tests/bed/unwell.h"

namespace {

const int Com = 73;
const double PlayedMinutes = 3;
// 5% of a minute.
const double BlockedPerMinuteMs = 3000;
// The longest that the guide lets a call wait: its own write's timeout (20 bytes of text), or,
// in the call that finds the display again, the quiet after a cut write, the try of a stalled
// display and the timeout of one restore write (a custom character, 11 bytes, is the longest
// command); or the retries of an open refused after the driver's own close.
constexpr double LongestCallMs = LineQuietMs + WriteBoundMs(1) + WriteBoundMs(11);
// A few lines a minute.
const double TraceLinesPerHour = 4 * 60;
// At most an attempt a second, each one open, and the retries of the first open refused after
// the driver's own close.
const double PortOpensPerMinute = 60 + ReopenRetries / PlayedMinutes;

class UnwellDisplay : public BedTest {};

TEST_F(UnwellDisplay, EveryPatternCostsTheHostLittleAndTheTraceAFewLinesAMinute) {
  static_assert(ReopenGraceMs <= LongestCallMs, "the refused reopen's retries fit the bound");
  static_assert(WriteBoundMs(20) <= LongestCallMs, "the call's own write fits the bound");
  for (const char* id : {"", "4B2A"})
    for (const UnwellPattern& pattern : UnwellPatterns()) {
      BED_CASE(std::string(pattern.Name) + (*id ? ", a session with an ID" : ""));
      const UnwellFigures figures = PlayUnwellPattern(pattern, Com, PlayedMinutes, true, id);
      ASSERT_GT(figures.Calls, 0) << figures.WorstCall;
      std::printf("[ figures  ] %s%s: %.0f ms blocked a minute (%.1f%%), the worst call %.0f ms "
                  "(%s), %.0f trace lines an hour, %.1f port opens a minute\n",
                  pattern.Name, *id ? " (ID)" : "", figures.BlockedPerMinuteMs(),
                  figures.BlockedPerMinuteMs() / 600, figures.WorstCallMs,
                  figures.WorstCall.c_str(), figures.TraceLinesPerHour,
                  figures.PortOpensPerMinute());
      std::string last;
      for (const std::string& line : figures.LastLines)
        last += "  " + line;
      EXPECT_LE(figures.BlockedPerMinuteMs(), BlockedPerMinuteMs);
      EXPECT_LE(figures.WorstCallMs, LongestCallMs) << figures.WorstCall;
      EXPECT_LE(figures.TraceLinesPerHour, TraceLinesPerHour) << "the last lines:\n" << last;
      EXPECT_LE(figures.PortOpensPerMinute(), PortOpensPerMinute);
    }
}

} // namespace
