// korvane-demo watch's reading of the driver's trace lines: what it counts, and its summary.
#include <gtest/gtest.h>

#include "tools/trace_tally.h"

namespace {

// A line as the driver writes it.
std::string Traced(const std::string& line) {
  // The prefix is what marks a line as the driver's. A test that needs a line without it, or with
  // another line end, builds the text by hand instead of calling this.
  return TracePrefix + line + TraceLineEnd;
}

// Plays the lines into a fresh tally in the order given, so nothing carries over between calls.
// Each pair holds the time first, in milliseconds, while Add takes the line first.
std::vector<std::string> SummaryOf(const std::vector<std::pair<uint64_t, std::string>>& lines,
                                   uint64_t endMs) {
  TraceTally tally;
  for (const auto& line : lines)
    tally.Add(line.second, line.first);
  return tally.Summary(endMs, endMs);
}

// The lengths of the absences must come from the text of the "back on" lines, not from the times
// of the lines: the first loss and return are 3345 ms apart but the line says 2345, the second 500
// ms apart but the line says 480. The mix also holds a line without the prefix, whose error 5 must
// not be counted, a line ending in CR LF, one with no line end, and an "error" with no number
// after it.
TEST(TraceTally, CountsLossesReturnsAndErrorCodes) {
  std::vector<std::string> summary = SummaryOf(
      {{0, Traced("init parameters \"\", any display")},
       {5, Traced("open \\\\.\\COM4 (instance 0001)")},
       {1000, Traced("lost in DISPLAYDLL_Write: WriteFile failed, error 22 "
                     "(ERROR_BAD_COMMAND); \\\\.\\COM4 closed")},
       {1001, Traced("attempt 1 failed: no present candidate")},
       {2000, Traced("attempt 2 failed: \\\\.\\COM4 open failed, error 2 "
                     "(ERROR_FILE_NOT_FOUND)")},
       {4345, Traced("back on \\\\.\\COM4 (instance 0001) after 3 attempts, 2345 ms lost; "
                     "restore 23 writes, 186 bytes")},
       {9000, "a line of someone else's, error 5 (ERROR_ACCESS_DENIED)\n"},
       {10000, TracePrefix + std::string("lost in DISPLAYDLL_ReadKey: ReadFile failed, error 22 "
                                         "(ERROR_BAD_COMMAND); \\\\.\\COM4 closed\r\n")},
       {10500, TracePrefix +
                   std::string("back on \\\\.\\COM7 (instance 0002) after 1 attempts, 480 ms lost; "
                               "restore 2 writes, 9 bytes")},
       {11000, Traced("probe \\\\.\\COM9: open failed, error 1167 (unknown)")},
       {11001, Traced("attempt 4 failed: error, no digits")}},
      12345);
  // The errors come in the order of their numbers, not of their first appearance, which was 22, 2,
  // 1167. Failed attempts and probes add to the errors but not to the losses. The 12345 ms of the
  // watch show as 12.3 s.
  EXPECT_EQ(summary,
            (std::vector<std::string>{
                "Summary",
                "  Watched:          12.3 s",
                "  Losses:           2",
                "  Returns:          2",
                "  Longest absence:  2345 ms",
                "  Return 1:         2345 ms lost, 3 attempts; restore 23 writes, 186 bytes",
                "  Return 2:         480 ms lost, 1 attempt; restore 2 writes, 9 bytes",
                "  Windows errors:   2 (ERROR_FILE_NOT_FOUND), 1 time",
                "                    22 (ERROR_BAD_COMMAND), 2 times",
                "                    1167 (unknown), 1 time",
            }));
}

// The loss at 2000 has no return, so it runs to the end at 6000: 4000 ms, longer than the 1500 ms
// that the return before it reports. That return has no loss line ahead of it and is counted all
// the same.
TEST(TraceTally, ALossNotOverIsCountedToTheEnd) {
  std::vector<std::string> summary =
      SummaryOf({{1000, Traced("back on \\\\.\\COM4 (instance 0001) after 2 attempts, 1500 ms "
                               "lost; restore 1 writes, 3 bytes")},
                 {2000, Traced("lost in DISPLAYDLL_SetFan: WriteFile failed, error 31 "
                               "(ERROR_GEN_FAILURE); \\\\.\\COM4 closed")}},
                6000);
  // The rows are the title, Watched, Losses, Returns, Longest absence, one row for each return and
  // then the errors. With one return that makes seven, and the error row is the last, at index 6.
  // The size is asserted first because the indexing below would otherwise run past the end.
  ASSERT_EQ(summary.size(), 7u);
  EXPECT_EQ(summary[2], "  Losses:           1");
  EXPECT_EQ(summary[3], "  Returns:          1");
  EXPECT_EQ(summary[4], "  Longest absence:  4000 ms, still lost at the end");
  EXPECT_EQ(summary[6], "  Windows errors:   31 (ERROR_GEN_FAILURE), 1 time");
}

// Every watch ends with Done: an absence that Done ends is still lost at the end, counted up to
// the done line, whether or not it is the longest.
TEST(TraceTally, AnAbsenceThatDoneEndsIsStillLostAtTheEnd) {
  const std::string lost = Traced("lost in DISPLAYDLL_Write: WriteFile failed, error 21 "
                                  "(ERROR_NOT_READY); \\\\.\\COM4 closed");
  const std::string done = Traced("done while the display was lost, after 3 failed attempts");
  std::vector<std::string> summary =
      SummaryOf({{0, Traced("init parameters \"\", any display")},
                 {1000, lost},
                 {1001, Traced("attempt 1 failed: no present candidate")},
                 {5000, done}},
                5200);
  // The absence runs from 1000 to the done line at 5000, which gives 4000 ms; counting to the end
  // of the watch at 5200 would give 4200. The "3 failed attempts" of the done line appear nowhere
  // in the summary.
  EXPECT_EQ(summary,
            (std::vector<std::string>{"Summary", "  Watched:          5.2 s",
                                      "  Losses:           1", "  Returns:          0",
                                      "  Longest absence:  4000 ms, still lost at the end",
                                      "  Windows errors:   21 (ERROR_NOT_READY), 1 time"}));

  // A longer absence came before: the longest is that one, and the last is still said.
  summary = SummaryOf({{1000, lost},
                       {3345, Traced("back on \\\\.\\COM4 (instance 0001) after 3 attempts, "
                                     "2345 ms lost; restore 23 writes, 186 bytes")},
                       {9000, lost},
                       {9500, done}},
                      9600);
  ASSERT_EQ(summary.size(), 7u);
  EXPECT_EQ(summary[2], "  Losses:           2");
  EXPECT_EQ(summary[3], "  Returns:          1");
  // The last absence is 9500 - 9000 = 500 ms, shorter than the 2345 ms before it, so it gets a
  // length of its own after the semicolon instead of replacing the longest.
  EXPECT_EQ(summary[4], "  Longest absence:  2345 ms; still lost at the end, for 500 ms");

  // A new Init after the Done starts afresh: what Done ended is not the end of the watch.
  summary = SummaryOf(
      {{1000, lost}, {2000, done}, {3000, Traced("init parameters \"\", any display")}}, 4000);
  // Six rows, since no return came. The 1000 ms between the loss and the done line are not
  // reported as an absence, because the init line after them ended that state.
  ASSERT_EQ(summary.size(), 6u);
  EXPECT_EQ(summary[4], "  Longest absence:  none");
}

// "after 1 attempt," since the singular came; "after 1 attempts," as older drivers wrote it.
TEST(TraceTally, ReadsTheAttemptsOfABackLineInTheSingularAndThePlural) {
  // Count is what the trace line says and Summary what must come out: the number is kept, and the
  // noun follows the number, not the wording of the line. "1 attempts" therefore comes out as "1
  // attempt".
  const struct {
    const char* Count;
    const char* Summary;
  } rows[] = {
      {"1 attempt", "1 attempt"},
      {"1 attempts", "1 attempt"},
      {"2 attempts", "2 attempts"},
      {"3601 attempts", "3601 attempts"},
  };
  for (const auto& row : rows) {
    std::vector<std::string> summary =
        SummaryOf({{1000, Traced("lost in DISPLAYDLL_ReadKey: ReadFile failed, error 22 "
                                 "(ERROR_BAD_COMMAND); \\\\.\\COM4 closed")},
                   {1480, Traced(std::string("back on \\\\.\\COM7 (instance 0002) after ") +
                                 row.Count + ", 480 ms lost; restore 2 writes, 9 bytes")}},
                  2000);
    // The first five rows are fixed, so the row of the only return is at index 5, ahead of the
    // errors.
    ASSERT_EQ(summary.size(), 7u) << row.Count;
    EXPECT_EQ(summary[5], std::string("  Return 1:         480 ms lost, ") + row.Summary +
                              "; restore 2 writes, 9 bytes")
        << row.Count;
  }
}

// A display that stopped taking bytes: a line of its own, only when it happened; a `lost` line
// ends a stall, and one that `done` ends is still stalled at the end.
TEST(TraceTally, CountsStallsAndTheLongest) {
  const std::string stalled = Traced("stalled in DISPLAYDLL_Write: WriteFile took 0 of 20 "
                                     "bytes; \\\\.\\COM4 kept open");
  const std::string resumed = Traced("resumed on \\\\.\\COM4 after 3 tries, 3000 ms stalled; "
                                     "restore 23 writes, 186 bytes");
  const std::string lost = Traced("lost in DISPLAYDLL_Write: WriteFile failed, error 22 "
                                  "(ERROR_BAD_COMMAND); \\\\.\\COM4 closed");
  const std::string done = Traced("done, \\\\.\\COM4 closed");
  // "The longest" comes from a resumed line, so the rows with no resumed line do not have it. A
  // stall still open is measured to the done line, 5500 - 5000 = 500 ms, or without one to the end
  // of the watch, 10000 - 1000 = 9000 ms. In the last row the loss at 2000 closes the stall, which
  // is counted but given no length.
  const struct {
    std::vector<std::pair<uint64_t, std::string>> Lines;
    const char* Stalls;
  } rows[] = {
      {{{1000, stalled}, {4000, resumed}, {9000, done}},
       "  Stalls:           1, the longest 3000 ms"},
      {{{1000, stalled}, {4000, resumed}, {5000, stalled}, {5500, done}},
       "  Stalls:           2, the longest 3000 ms; still stalled at the end, for 500 ms"},
      {{{1000, stalled}}, "  Stalls:           1; still stalled at the end, for 9000 ms"},
      {{{1000, stalled}, {2000, lost}, {9000, done}}, "  Stalls:           1"},
  };
  for (const auto& row : rows) {
    std::vector<std::string> summary = SummaryOf(row.Lines, 10000);
    // The stall row stands right after Longest absence, at index 5, as no case here has a return.
    // Asserting the size keeps that index in range.
    ASSERT_GE(summary.size(), 6u) << row.Stalls;
    EXPECT_EQ(summary[5], row.Stalls);
  }
}

// A display that keeps failing soon after it comes back: the repeats that got no line are counted
// from the next line of their event or return, and from Done's line.
TEST(TraceTally, CountsTheRepeatsThatGotNoLineOfTheirOwn) {
  // Each "more untraced" number belongs to the kind of line that carries it, and the done line
  // gives the remainder for each kind. The losses are thus 2 + 20 + 3 = 25, the returns 2 + 19 + 2
  // = 23 and the stalls 2 + 7 + 1 = 10. Counting the lines alone would give 2 of each.
  std::vector<std::string> summary = SummaryOf(
      {{0, Traced("init parameters \"\", any display")},
       {1000, Traced("lost in DISPLAYDLL_Write: WriteFile failed, error 31 (ERROR_GEN_FAILURE); "
                     "\\\\.\\COM4 closed")},
       {1100, Traced("back on \\\\.\\COM4 (instance 0001) after 1 attempt, 100 ms lost; restore 4 "
                     "writes, 30 bytes")},
       {1200, Traced("stalled in DISPLAYDLL_Write: WriteFile took 0 of 20 bytes; \\\\.\\COM4 kept "
                     "open")},
       {2200, Traced("resumed on \\\\.\\COM4 after 1 try, 1000 ms stalled; restore 4 writes, 30 "
                     "bytes")},
       {61000, Traced("lost in DISPLAYDLL_SetPosition: WriteFile failed, error 31 "
                      "(ERROR_GEN_FAILURE); \\\\.\\COM4 closed; 20 more untraced")},
       {61100, Traced("back on \\\\.\\COM4 (instance 0001) after 1 attempt, 100 ms lost; restore 4 "
                      "writes, 30 bytes; 19 more untraced")},
       {62000, Traced("stalled in DISPLAYDLL_Write: WriteFile took 0 of 20 bytes; \\\\.\\COM4 kept "
                      "open; 7 more untraced")},
       {63000, Traced("resumed on \\\\.\\COM4 after 1 try, 1000 ms stalled; restore 4 writes, 30 "
                      "bytes; 7 more untraced")},
       {90000, Traced("done, \\\\.\\COM4 closed; untraced: 3 lost, 2 back, 1 stalled, 1 resumed")}},
      90000);
  ASSERT_GE(summary.size(), 6u);
  EXPECT_EQ(summary[2], "  Losses:           25") << "2 lines, 20 and 3 more";
  EXPECT_EQ(summary[3], "  Returns:          23") << "2 lines, 19 and 2 more";
  EXPECT_EQ(summary[5], "  Stalls:           10, the longest 1000 ms") << "2 lines, 7 and 1 more";
}

// Comparing the whole summary also shows which rows are left out: with no return and no stall
// there is no row for either, while the absence and the errors stay and say "none".
TEST(TraceTally, NothingHappened) {
  EXPECT_EQ(
      SummaryOf({{0, Traced("init parameters \"12A\", id 0x12A")}, {9, Traced("done")}}, 60000),
      (std::vector<std::string>{"Summary", "  Watched:          60.0 s", "  Losses:           0",
                                "  Returns:          0", "  Longest absence:  none",
                                "  Windows errors:   none"}));
}

} // namespace
