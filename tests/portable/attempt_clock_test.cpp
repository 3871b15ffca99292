// The pace of the attempts and tries (portable/attempt_clock.h), played call by call: a call
// every 100 ms, and the ticks of the calls at which an attempt or a try was due.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "portable/attempt_clock.h"

namespace {

const uint32_t Step = 100;

TEST(AttemptClock, TheWaitDoublesFromTheSecondSetbackUpToItsLongest) {
  const uint32_t waits[] = {1000, 1000, 2000, 4000, 8000, 16000, 16000, 16000};
  for (uint32_t setbacks = 0; setbacks < sizeof waits / sizeof waits[0]; ++setbacks)
    EXPECT_EQ(AttemptIntervalAfter(setbacks), waits[setbacks]) << setbacks << " setbacks";
  EXPECT_EQ(AttemptIntervalAfter(0xFFFFFFFF), LongestAttemptIntervalMs);
}

// A stalled display whose tries keep failing: a second after the stall, then once a second for
// TriesAtFullPace failed tries, then 2, 4, 8, 16 s apart; across the wrap of the tick count.
TEST(AttemptClock, TriesThatKeepFailingComeOnceASecondFiveTimesThenLessOften) {
  const uint32_t start = 0xFFFFF000;
  AttemptPacing pacing = {};
  EXPECT_FALSE(PaceStall(&pacing, start, false)) << "a first stall is no setback";
  std::vector<uint32_t> tries;
  for (uint32_t at = Step; at <= 70000; at += Step) {
    if (TakeTry(&pacing, start + at)) {
      tries.push_back(at);
      PaceFailedTry(&pacing);
    }
  }
  EXPECT_EQ(tries, (std::vector<uint32_t>{1000, 2000, 3000, 4000, 5000, 7000, 11000, 19000, 35000,
                                          51000, 67000}));
}

// A display lost and found again in turn: each row the time it stays after each return, and the
// calls (ticks from the first loss) at which attempts come, until the fifth return. A loss and
// the attempt that it makes at once fall on the same call.
struct Flapping {
  const char* Name;
  uint32_t StaysMs; // after each return, before it is lost again
  std::vector<uint32_t> Attempts;
};

const Flapping Flappings[] = {
    {"lost in each restore", 0, {100, 200, 2200, 6200, 14200}},
    {"lost 500 ms after each return", 500, {100, 600, 3100, 7600, 16100}},
    {"lost a second after each return: no setbacks", 1000, {100, 1100, 2100, 3100, 4100}},
};

TEST(AttemptClock, ADisplayThatFailsAgainSoonAfterItsReturnIsLookedForLaterAndLater) {
  for (const Flapping& row : Flappings) {
    AttemptPacing pacing = {};
    EXPECT_FALSE(PaceLoss(&pacing, 0)) << row.Name;
    std::vector<uint32_t> attempts;
    bool lost = true;
    uint32_t backAt = 0;
    for (uint32_t at = Step; attempts.size() < row.Attempts.size() && at < 100000; at += Step) {
      if (!lost && at - backAt >= row.StaysMs) {
        EXPECT_EQ(PaceLoss(&pacing, at), row.StaysMs < 1000) << row.Name << " at " << at;
        lost = true;
      }
      if (lost && TakeAttempt(&pacing, at)) {
        attempts.push_back(at); // each attempt finds it: back
        PaceComeBack(&pacing, at, false);
        lost = false;
        backAt = at;
        if (row.StaysMs == 0) { // and its restore loses it again at once
          EXPECT_EQ(PaceLoss(&pacing, at), true) << row.Name << " at " << at;
          lost = true;
        }
      }
    }
    EXPECT_EQ(attempts, row.Attempts) << row.Name;
  }
}

} // namespace
