// A display that keeps failing, in every pattern of tests/bed/unwell.h, for three minutes of a
// host that calls ten times a second, with empty parameters and with an ID (whose attempts ask
// each display for its ID first): the host's calls wait no more than 5% of its time, no call
// waits longer than the user's guide says a call may, and after the first minute the trace
// writes a few lines a minute, not a pair a call. Played on the test clock with virtual waits,
// so that what is held is what the calls would have waited, counted, not timed.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>

#include "driver/trace_format.h"
#include "link/serial_port.h"
#include "tests/bed/bed_test.h"
#include "tests/bed/driver_calls.h"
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
      for (size_t i = figures.Lines.size() > 6 ? figures.Lines.size() - 6 : 0;
           i < figures.Lines.size(); ++i)
        last += "  " + figures.Lines[i];
      EXPECT_LE(figures.BlockedPerMinuteMs(), BlockedPerMinuteMs);
      EXPECT_LE(figures.WorstCallMs, LongestCallMs) << figures.WorstCall;
      EXPECT_LE(figures.TraceLinesPerHour, TraceLinesPerHour) << "the last lines:\n" << last;
      EXPECT_LE(figures.PortOpensPerMinute(), PortOpensPerMinute);
    }
}

// A debug-output viewer that runs but does not take lines, so that Windows holds every line
// 10 s, while the display's every write fails (error 31: a loss at each write, a return at each
// attempt, a few lines a minute): ten minutes of the host's traffic, three whole rests of the
// viewer (20 times its 10 s each), on the test clock. The host's calls waited for the viewer,
// counted by the lines that it held, at most 5% of the time; and every loss and return of the
// play is told once the viewer takes lines again, in order (each return after its loss, Done's
// line last), by a line of its own or counted in a later one ("; N more untraced", Done's
// "; untraced: ..."): the lines fit in the trace's queue, so none may be dropped.
const DWORD StuckViewerMs = 10000;
const double StuckViewerMinutes = 10;

TEST_F(UnwellDisplay, AStuckViewerCostsTheHostAtMost5PercentAndEveryLineComesOnceItTakesLines) {
  const UnwellPattern& pattern = UnwellPatterns()[0];
  ASSERT_EQ(pattern.Kind, Unwell::WriteFails);
  ASSERT_EQ(pattern.Error, 31u);
  const UnwellFigures figures =
      PlayUnwellPattern(pattern, Com, StuckViewerMinutes, true, "", StuckViewerMs);
  const long writesFailed = FailedDriverCalls(FailingCall::WriteFile);
  const double playedMs = StuckViewerMinutes * 60000;
  const double waitedMs = static_cast<double>(figures.ViewerHeld) * StuckViewerMs;
  std::printf("[ figures  ] a viewer that holds every line %lu ms, %s, %.0f minutes: %ld lines "
              "held, %.0f ms waited (%.1f%%); %ld losses and %ld returns in %zu lines\n",
              static_cast<unsigned long>(StuckViewerMs), pattern.Name, StuckViewerMinutes,
              figures.ViewerHeld, waitedMs, waitedMs * 100 / playedMs, writesFailed,
              figures.PortOpens, figures.Lines.size());
  EXPECT_GT(figures.ViewerHeld, 0) << "no line reached the viewer";
  EXPECT_LE(waitedMs, playedMs * 0.05);

  const std::string port = R"(\\\\\.\\COM)" + std::to_string(Com); // \\.\COMn
  const std::regex lost("lost in DISPLAYDLL_[A-Za-z]+: WriteFile failed, error 31 "
                        "\\(ERROR_GEN_FAILURE\\); " +
                        port + " closed(?:; ([0-9]+) more untraced)?");
  const std::regex back("back on " + port +
                        " \\(instance 0001\\) after 1 attempt, [0-9]+ ms lost; restore [0-9]+ "
                        "writes, [0-9]+ bytes(?:; ([0-9]+) more untraced)?");
  const std::regex done("done(?: while the display was lost, after [0-9]+ failed attempts?|, " +
                        port + " closed)(?:; untraced: (.*))?");
  const std::regex untraced("([0-9]+) (lost|back)");
  // A line tells of every event of its kind before it: at the line of a loss, every return
  // counted so far came before that loss; at the line of a return, every loss counted so far came
  // before it. Lines out of order break one of these.
  long losses = 0, returns = 0;
  bool doneCame = false;
  for (size_t i = 0; i < figures.Lines.size(); ++i) {
    const std::string& whole = figures.Lines[i];
    const size_t frame = TracePrefixChars + TraceLineEndChars;
    const std::string line =
        whole.size() > frame ? whole.substr(TracePrefixChars, whole.size() - frame) : whole;
    std::smatch match;
    const auto more = [&match] { return 1 + (match[1].matched ? std::stol(match[1]) : 0); };
    if (doneCame) {
      ADD_FAILURE() << "line " << i << " after Done's: " << line;
    } else if (std::regex_match(line, match, lost)) {
      losses += more();
      EXPECT_LT(returns, losses) << "line " << i << ", a loss, after returns that followed it";
    } else if (std::regex_match(line, match, back)) {
      returns += more();
      EXPECT_LE(losses, returns) << "line " << i << ", a return, after losses that followed it";
    } else if (std::regex_match(line, match, done)) {
      doneCame = true;
      const std::string counts = match[1];
      for (std::sregex_iterator count(counts.begin(), counts.end(), untraced), end; count != end;
           ++count)
        ((*count)[2] == "lost" ? losses : returns) += std::stol((*count)[1]);
    } else {
      ADD_FAILURE() << "line " << i << " is none of the play's: " << line;
    }
  }
  EXPECT_TRUE(doneCame) << "Done's line did not come";
  EXPECT_EQ(losses, writesFailed) << "losses neither told nor counted";
  EXPECT_EQ(returns, figures.PortOpens) << "returns neither told nor counted";
}

} // namespace
