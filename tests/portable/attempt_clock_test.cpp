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

// Tries that keep failing: a stalled display's, a second after the stall, then once a second
// for TriesAtFullPace failed tries, then 2, 4, 8, 16 s apart; and a lost display's attempts
// whose display takes no ID query or leaves it unanswered, the same from the attempt at once
// after the loss; across the wrap of the tick count. A look at the registry comes once a second
// only while the wait is longer than a second.
TEST(AttemptClock, TriesThatKeepFailingComeOnceASecondFiveTimesThenLessOften) {
  const uint32_t start = 0xFFFFF000;
  for (bool stalled : {true, false}) {
    AttemptPacing pacing = {};
    if (stalled)
      EXPECT_FALSE(PaceStall(&pacing, start, false)) << "a first stall is no setback";
    else
      EXPECT_FALSE(PaceLoss(&pacing, start)) << "a first loss is no setback";
    std::vector<uint32_t> tries, looks;
    for (uint32_t at = stalled ? Step : 0; at <= 70000; at += Step) {
      if (TakeAttempt(&pacing, start + at)) {
        tries.push_back(at);
        PaceFailedTry(&pacing);
      } else if (TakeLook(&pacing, start + at)) {
        looks.push_back(at);
      }
    }
    const uint32_t first = stalled ? 1000 : 0;
    std::vector<uint32_t> expected;
    for (uint32_t at : {0, 1000, 2000, 3000, 4000, 6000, 10000, 18000, 34000, 50000, 66000})
      expected.push_back(first + at);
    EXPECT_EQ(tries, expected) << (stalled ? "stalled" : "lost");
    // Looks from the first wait of 2 s on, a second apart (a call later where an attempt took
    // the call).
    ASSERT_FALSE(looks.empty());
    EXPECT_GT(looks.front(), first + 4000) << (stalled ? "stalled" : "lost");
    EXPECT_LE(looks.front(), first + 5100) << (stalled ? "stalled" : "lost");
    for (size_t i = 1; i < looks.size(); ++i)
      EXPECT_TRUE(looks[i] - looks[i - 1] == 1000 || looks[i] - looks[i - 1] == 1100)
          << looks[i - 1] << " then " << looks[i];
  }
}

// A lost display whose attempts left the ID query unanswered, then seen gone at a look: it was
// unplugged, so its return is looked for once a second again; a new loss starts the count again
// too.
TEST(AttemptClock, ADisplaySeenGoneOrLostAnewIsLookedForOnceASecondAgain) {
  for (bool gone : {true, false}) {
    AttemptPacing pacing = {};
    PaceLoss(&pacing, 0);
    uint32_t at = 0, attempted = 0;
    for (int i = 0; i < 8; ++i) { // eight unanswered attempts: the wait is 8 s
      while (!TakeAttempt(&pacing, at))
        at += Step;
      PaceFailedTry(&pacing);
      attempted = at;
    }
    ASSERT_FALSE(TakeAttempt(&pacing, at + 2000)) << "the wait did not grow";
    if (gone) {
      while (!TakeLook(&pacing, at))
        at += Step;
      PaceGone(&pacing);
      at = attempted + 1000; // a second after the last attempt, as at the first pace
      EXPECT_FALSE(TakeAttempt(&pacing, at - Step)) << "gone";
    } else {
      PaceComeBack(&pacing, at, false);
      at += 20000; // it stayed: the next loss is no setback, and its attempt comes at once
      PaceLoss(&pacing, at);
    }
    const char* name = gone ? "gone" : "lost anew";
    ASSERT_TRUE(TakeAttempt(&pacing, at)) << name;
    PaceFailedTry(&pacing);
    EXPECT_FALSE(TakeAttempt(&pacing, at + 900)) << name;
    EXPECT_TRUE(TakeAttempt(&pacing, at + 1000)) << name;
  }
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
