// The trace of the attempts while a display is away, for a session with an ID: a line for the
// first failed attempt, and then for each attempt whose reason is of another kind, or names
// another port or instance or another Windows error code, than the attempt before. Another ID
// answered by the same port is not news (a display that answers at random, or whose key bytes
// come as the answer, would write a line a second), nor another count of answer bytes short of
// a whole answer. The back line and Done count every attempt, traced or not, in the singular
// where there was one.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/bed/bed_test.h"
#include "tests/bed/driver_calls.h"
#include "tests/bed/plugging.h"
#include "tests/bed/trace_capture.h"

namespace {

const int Com = 85;      // the session's display, instance 0001
const int OtherCom = 86; // instance 0002, present only where a step says so
const char SessionId[] = "4B2A";
const char OwnPath[] = "\\\\.\\COM85";
const char OtherPath[] = "\\\\.\\COM86";

// What the ports do at one attempt. Own: the emulator's answer of the session's port ("id=1111",
// "silent", "short=2A"), or "locked" (it does not open: error 5), "dead" (listed, its line dead:
// error 2), or null (gone from the serial device map). Other: the answer of instance 0002's
// port, or null (not listed).
struct Step {
  const char* Own;
  const char* Other;
};

struct Row {
  const char* Name;
  std::vector<Step> Steps;               // one failed attempt each
  std::vector<std::string> AttemptLines; // the trace between the loss and the end
  bool EndWithDone;                      // else the display comes back at the next attempt
};

std::string Wrong(const char* path, const char* id) {
  return std::string(path) + " answered 0x" + id + ", not 0x4B2A";
}

const std::vector<Row> Rows = {
    {"another ID answered at each attempt",
     {{"id=1111", nullptr},
      {"id=2222", nullptr},
      {"id=0303", nullptr},
      {"id=4B2B", nullptr},
      {"id=FFFF", nullptr},
      {"id=0000", nullptr}},
     {"attempt 1 failed: " + Wrong(OwnPath, "1111")},
     false},
    {"key bytes where the answer should be",
     {{"id=5555", nullptr}, {"id=4444", nullptr}, {"id=4C52", nullptr}, {"id=3F55", nullptr}},
     {"attempt 1 failed: " + Wrong(OwnPath, "5555")},
     false},
    {"no whole answer, with none or one of its bytes",
     {{"silent", nullptr}, {"short=2A", nullptr}, {"silent", nullptr}, {"short=4B", nullptr}},
     {"attempt 1 failed: " + std::string(OwnPath) + " did not answer the ID query"},
     false},
    {"each new kind of reason",
     {{"locked", nullptr},
      {"locked", nullptr},
      {"id=1111", nullptr},
      {"id=2222", nullptr},
      {"silent", nullptr},
      {"short=2A", nullptr},
      {"id=3333", nullptr},
      {nullptr, nullptr}},
     {"attempt 1 failed: " + std::string(OwnPath) + " open failed, error 5 (ERROR_ACCESS_DENIED)",
      "attempt 3 failed: " + Wrong(OwnPath, "1111"),
      "attempt 5 failed: " + std::string(OwnPath) + " did not answer the ID query",
      "attempt 7 failed: " + Wrong(OwnPath, "3333"),
      "attempt 8 failed: instance 0001 is not a present candidate"},
     false},
    {"another port that answers",
     {{"id=1111", nullptr},
      {nullptr, "id=2222"},
      {nullptr, "id=3333"},
      {"id=4444", nullptr},
      {"id=5555", nullptr}},
     {"attempt 1 failed: " + Wrong(OwnPath, "1111"),
      "attempt 2 failed: " + Wrong(OtherPath, "2222"),
      "attempt 4 failed: " + Wrong(OwnPath, "4444")},
     false},
    {"another Windows error code",
     {{"locked", nullptr}, {"dead", nullptr}, {"dead", nullptr}, {"locked", nullptr}},
     {"attempt 1 failed: " + std::string(OwnPath) + " open failed, error 5 (ERROR_ACCESS_DENIED)",
      "attempt 2 failed: " + std::string(OwnPath) + " open failed, error 2 (ERROR_FILE_NOT_FOUND)",
      "attempt 4 failed: " + std::string(OwnPath) + " open failed, error 5 (ERROR_ACCESS_DENIED)"},
     false},
    {"back at the first attempt", {}, {}, false},
    {"Done after one failed attempt",
     {{nullptr, nullptr}},
     {"attempt 1 failed: instance 0001 is not a present candidate",
      "done while the display was lost, after 1 failed attempt"},
     true},
    {"Done after two failed attempts",
     {{"id=1111", nullptr}, {"id=2222", nullptr}},
     {"attempt 1 failed: " + Wrong(OwnPath, "1111"),
      "done while the display was lost, after 2 failed attempts"},
     true},
};

// The session's display unplugged, if it is not already.
void Pull() {
  if (Emulator("present " + std::to_string(Com)) == "yes")
    Emulator("unplug " + std::to_string(Com));
}

class AttemptTrace : public BedTest {
protected:
  void TearDown() override {
    UseRealClock();
    BedTest::TearDown();
  }

  void Play(const Step& step) {
    const std::string own = step.Own ? step.Own : "";
    if (!step.Own) {
      Pull();
      if (OwnListed)
        UnpublishPort(DeviceName(Com));
    } else if (own == "dead") {
      Pull();
      PublishPort(DeviceName(Com), ComName(Com));
    } else {
      Replug(Com, own == "locked" ? "id=4B2A" : own);
      if (own == "locked")
        Emulator("lock " + std::to_string(Com));
    }
    OwnListed = step.Own != nullptr;
    if (step.Other) {
      AttachDisplay(L"0002", OtherCom, step.Other);
      OtherListed = true;
    } else if (OtherListed) {
      UnpublishPort(DeviceName(OtherCom));
      OtherListed = false;
    }
  }

  // Whether the serial device map lists each port now.
  bool OwnListed = false;
  bool OtherListed = false;
};

TEST_F(AttemptTrace, ALineForEachNewKindPortOrErrorAndTheAttemptsCountedWhateverWasNotTraced) {
  bool open = false; // a row that ends with the display back leaves the session to the next
  DWORD lostAt = 5000;
  for (const Row& row : Rows) {
    BED_CASE(row.Name);
    if (!open) {
      ResetBed();
      OtherListed = false;
      AttachDisplay(L"0001", Com, "id=4B2A");
      ASSERT_EQ(InitDriver(SessionId).Ok, 1); // with its ID query's drain of 1.3 s
    }
    open = !row.EndWithDone;
    OwnListed = false; // after the loss below
    // Each row's loss comes well after the return of the row before: a display lost again soon
    // after its return is a setback, paced and traced otherwise (UnwellDisplay).
    UseTestClock(lostAt);
    lostAt += 100000;
    Unplug(Com);
    StartTraceCapture();
    Driver().SetContrast(100); // the write fails: lost
    std::vector<std::string> lines = TakeTraceLines();
    ASSERT_EQ(lines.size(), 1u);
    const std::string lost = TracePrefix + std::string("lost in ");
    ASSERT_EQ(lines[0].substr(0, lost.size()), lost);

    for (size_t i = 0; i < row.Steps.size(); ++i) {
      Play(row.Steps[i]);
      if (i > 0)
        AdvanceTestClock(1000); // the first attempt comes at once, then one a second
      DriverCalls before = CountDriverCalls();
      Driver().SetContrast(100);
      ASSERT_EQ(CountDriverCalls().Walks, before.Walks + 1) << "step " << i << ": no attempt";
    }
    if (row.EndWithDone) {
      Driver().Done();
    } else {
      Play({"id=4B2A", nullptr});
      if (!row.Steps.empty())
        AdvanceTestClock(1000);
      Driver().SetContrast(100);
    }

    lines = TakeTraceLines();
    if (!row.EndWithDone) {
      // The back line up to its restore, whose size is not the point here.
      const size_t attempts = row.Steps.size() + 1;
      const std::string back = TracePrefix + std::string("back on ") + OwnPath +
                               " (instance 0001) after " + std::to_string(attempts) +
                               (attempts == 1 ? " attempt, " : " attempts, ") +
                               std::to_string(1000 * row.Steps.size()) + " ms lost; restore ";
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines.back().substr(0, back.size()), back);
      lines.pop_back();
    }
    EXPECT_EQ(lines, TraceLines(row.AttemptLines));
  }
}

} // namespace

// Ten minutes of attempts once a second, the display on the session's port answering another ID
// each time (as random answers, or a stream of keys, do), cost the lines of a fixed reason: the
// loss, the first attempt and the return (an hour is the same, and 5 times slower to test).
TEST_F(AttemptTrace, TenMinutesOfAnotherAnswerAtEachAttemptCostThreeLines) {
  AttachDisplay(L"0001", Com, "id=4B2A");
  ASSERT_EQ(InitDriver(SessionId).Ok, 1);
  UseTestClock(5000);
  Unplug(Com);
  StartTraceCapture();
  Driver().SetContrast(100); // lost
  Replug(Com, "id=0000");
  uint32_t answer = 20261225;
  for (int second = 0; second < 600; ++second) {
    if (second > 0)
      AdvanceTestClock(1000);
    answer = answer * 1103515245u + 12345u; // another ID each time, never the session's
    char id[8];
    std::snprintf(id, sizeof id, "%04X", (answer >> 16) % 0x4B2A);
    Emulator("answer " + std::to_string(Com) + " id=" + id);
    Driver().SetContrast(100);
  }
  Emulator("answer " + std::to_string(Com) + " id=4B2A");
  AdvanceTestClock(1000);
  Driver().SetContrast(100);
  const std::vector<std::string> lines = TakeTraceLines();
  ASSERT_EQ(lines.size(), 3u) << lines.size() << " lines, the last: " << lines.back();
  const std::string answered = TracePrefix + std::string("attempt 1 failed: \\\\.\\COM85 answered");
  EXPECT_EQ(lines[1].substr(0, answered.size()), answered);
  const std::string back = TracePrefix + std::string("back on \\\\.\\COM85 (instance 0001) after "
                                                     "601 attempts, 600000 ms lost;");
  EXPECT_EQ(lines[2].substr(0, back.size()), back);
}
