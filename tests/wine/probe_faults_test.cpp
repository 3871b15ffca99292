// Asking a candidate for its ID when it does not behave: it keeps sending, sends a burst, answers
// half an ID, answers late or goes away during the probe. Init always returns; such a candidate
// is passed over unless it answers with the ID, and the walk goes on to the next one.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "tests/bed/bed_test.h"
#include "tests/bed/elapsed.h"
#include "tests/wine/failure_texts.h"

namespace {

using namespace failure_texts;

const int FirstCom = 31;  // the candidate that misbehaves
const int SecondCom = 32; // a display that answers the ID 0x42 at once
const Bytes IdQuery = {0xFE, 0x35};
const Bytes Hello = {'H', 'e', 'l', 'l', 'o'};
// Two probes whose drains run into their timeout, each with its query and the answer read: far
// shorter than a drain that never ends.
const double TwoProbesBoundMs = 2 * (DrainTimeoutMs + WriteBoundMs(2) + AnswerReadMs);

std::string First(const std::string& command) {
  return command + " " + std::to_string(FirstCom);
}

void StopStreaming() {
  if (Emulator(First("present")) == "yes")
    Emulator(First("stream") + " off");
}

// `bytes` bytes of 0x55 from the first display, queued before the probe opens its port.
void SendBurst(size_t bytes) {
  Emulator(First("send") + " " + std::string(2 * bytes, '5'));
}

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class ProbeFaults : public BedTest {
protected:
  // Init("42") must succeed; Hello then goes to the display it opened.
  static void ExpectOpenedWithId() {
    InitResult result = InitWithinBound("42", TwoProbesBoundMs, StopStreaming);
    EXPECT_EQ(result.Ok, 1) << (result.Text ? result.Text : "");
    char text[] = "Hello";
    Driver().Write(text);
  }
};

struct Misbehaviour {
  const char* Name;
  std::string Answer; // how the first display answers the query
  std::function<void()> Start;
  Bytes FirstReceives;
};

TEST_F(ProbeFaults, AMisbehavingCandidateIsPassedOverAndTheNextOneFound) {
  const Misbehaviour cases[] = {
      {"keeps sending", "silent", [] { Emulator(First("stream") + " on"); }, IdQuery},
      {"answers half an ID", "short=42", [] {}, IdQuery},
      {"answers after the answer read gave up", "id=0042,late=300", [] {}, IdQuery},
      {"goes away during the drain", "id=0042", [] { Emulator(First("vanish") + " ms 300"); },
       Bytes{}},
  };
  for (const Misbehaviour& c : cases) {
    BED_CASE(c.Name);
    AttachDisplay(L"0001", FirstCom, c.Answer);
    AttachDisplay(L"0002", SecondCom, "id=0042");
    c.Start();
    ExpectOpenedWithId();
    StopStreaming();
    EXPECT_EQ(TakeReceived(FirstCom), c.FirstReceives);
    EXPECT_EQ(TakeReceived(SecondCom), Concat(IdQuery, Hello));
    ResetBed();
  }
}

TEST_F(ProbeFaults, AStreamingCandidateAloneIsAskedAndNotTaken) {
  AttachDisplay(L"0001", FirstCom, "silent");
  Emulator(First("stream") + " on");
  InitResult result = InitWithinBound("42", TwoProbesBoundMs, StopStreaming);
  StopStreaming();
  EXPECT_EQ(result.Ok, 0);
  ASSERT_NE(result.Text, nullptr);
  EXPECT_STREQ(result.Text, IdNotFound);
  // The drain gave up on the stream and the query went out all the same.
  EXPECT_EQ(TakeReceived(FirstCom), IdQuery);
}

TEST_F(ProbeFaults, ABurstThatEndsWithinTheDrainIsThrownAwayAndTheDeviceAnswers) {
  // Whole reads and a partial last one, or 24 whole reads and an empty one. Either way the
  // drain ends at its first short read, which waits out one timeout: a drain that read on
  // after it would take a second timeout. The quicker of the two Inits takes little more than
  // that one timeout: a read timeout constant ten times as long (1380 ms) fails it.
  double quickest = 1e9;
  for (size_t burst : {300u, 3072u}) {
    BED_CASE("a burst of " + std::to_string(burst) + " bytes");
    AttachDisplay(L"0001", FirstCom, "id=0042");
    SendBurst(burst);
    double ms = MillisecondsFor(ExpectOpenedWithId);
    quickest = std::min(quickest, ms);
    EXPECT_LT(ms, 1.5 * DrainTimeoutMs) << "one drain timeout, not two";
    EXPECT_EQ(TakeReceived(FirstCom), Concat(IdQuery, Hello));
    ResetBed();
  }
  EXPECT_GE(quickest, DrainTimeoutMs - 5);
  EXPECT_LT(quickest, DrainTimeoutMs + 60) << "one drain timeout is " << DrainTimeoutMs << " ms";
}

TEST_F(ProbeFaults, ALateAnswerIsNotTakenAndIsDrainedBeforeTheNextQuery) {
  AttachDisplay(L"0001", FirstCom, "id=0042,late=300");
  InitResult late = InitWithinBound("42", TwoProbesBoundMs, StopStreaming);
  EXPECT_EQ(late.Ok, 0);
  EXPECT_STREQ(late.Text, IdNotFound);
  Sleep(400); // the late answer 42 00 is waiting on the line now
  Emulator(First("answer") + " id=0043");
  // The next probe drains the stale 42 00 before it asks, so it reads the fresh answer.
  InitResult fresh = InitWithinBound("43", TwoProbesBoundMs, StopStreaming);
  EXPECT_EQ(fresh.Ok, 1) << (fresh.Text ? fresh.Text : "");
  EXPECT_EQ(TakeReceived(FirstCom), Concat(IdQuery, IdQuery));
}

} // namespace
