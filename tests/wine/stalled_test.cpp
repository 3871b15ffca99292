// A display that stays attached but stops taking bytes: its writes come back short after their
// whole write timeout (as Wine shows a display that does not read its line, the emulator's
// `stall`), or fail with ERROR_SEM_TIMEOUT after it (as Windows' own USB serial driver often
// shows it). The driver must then stop paying a write timeout per call: the display is stalled,
// the host's calls are remembered, one byte tries it at most once a second, and the first try
// that goes through brings the screen back exactly as the host drew it meanwhile. The trace says
// when the display stopped taking bytes and when it took them again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <string>
#include <vector>

#include "portable/attempt_clock.h"
#include "tests/bed/bed_test.h"
#include "tests/bed/driver_calls.h"
#include "tests/bed/elapsed.h"
#include "tests/bed/plugging.h"
#include "tests/bed/trace_capture.h"

namespace {

const int Com = 65;
const std::string ComText = std::to_string(Com);
const char PortPath[] = "\\\\.\\COM65";
const DWORD StallAt = 20000;
const int StepsASecond = 10;
const int StalledSeconds = 2;

const uint8_t Rows[8] = {0x1F, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1F};

std::string Shown() {
  return ShownScreen(Com, "stalled-screen.txt");
}

void DrawScreen() {
  Driver().CustomChar(1, Rows);
  Driver().SetBrightness(0x60);
  Driver().SetFan(1, 50);
  Driver().SetPosition(1, 1);
  WriteText("KORVANE+ stalled");
}

// One step of a host that redraws a field: a position and 20 bytes of text.
void Step(int step) {
  char text[21];
  std::snprintf(text, sizeof text, "step %06d \x08.......", step);
  Driver().SetPosition(1, 2 + step % 3);
  WriteText(text);
}

// Writes 200-byte lines until the driver stops writing them: one came back short after its
// timeout, and the display is stalled. Returns how many it wrote. A driver that goes on writing
// on a full line is given up after three lines that waited out half their timeout or more.
int FillTheLine() {
  const std::string line(200, 'w');
  int slow = 0;
  for (int lines = 1; lines <= 500; ++lines) {
    DriverCalls before = CountDriverCalls();
    const double ms = MillisecondsFor([&] { WriteText(line.c_str()); });
    if (CountDriverCalls().HandleCalls == before.HandleCalls)
      return lines;
    slow += ms >= WriteBoundMs(200) / 2;
    if (slow == 3) {
      ADD_FAILURE() << "the driver went on writing on a full line";
      return lines;
    }
  }
  ADD_FAILURE() << "the line never filled up";
  return 500;
}

// How a display that takes no bytes shows.
struct Stall {
  const char* Name;
  void (*Begin)();
  void (*End)();
};

class Stalled : public BedTest {
protected:
  void TearDown() override {
    StopFailing();
    LogDriverWrites(nullptr);
    UseRealClock();
    BedTest::TearDown();
  }

  void Open() {
    AttachDisplay(L"0001", Com, "id=5D01");
    InitResult opened = InitDriver("");
    ASSERT_EQ(opened.Ok, 1) << (opened.Text ? opened.Text : "");
    DrawScreen();
  }

  // The screen of a display that got every call: the drawing, `lines` full lines, the steps.
  std::string Drawn(int lines, int steps) {
    Open();
    const std::string line(200, 'w');
    for (int i = 0; i < lines; ++i)
      WriteText(line.c_str());
    for (int step = 0; step < steps; ++step)
      Step(step);
    const std::string shown = Shown();
    ResetBed();
    return shown;
  }

  // While stalled, StepsASecond steps a second for StalledSeconds seconds: each second one try
  // of one byte and nothing else on a handle, no walk, no trace line; then the display takes
  // bytes again and the next step brings the screen back. `steps` counts the steps made.
  // Returns the screen then, with the bed reset.
  std::string StayStalledThenResume(const Stall& stall, int* steps) {
    std::vector<DWORD> writes;
    DriverCalls before = CountDriverCalls();
    double stalledMs = 0, triesMs = 0;
    LogDriverWrites(&writes);
    for (int second = 0; second < StalledSeconds; ++second) {
      for (int i = 0; i < StepsASecond; ++i) {
        if (i == 0) {
          AdvanceTestClock(AttemptIntervalMs);
          triesMs += MillisecondsFor([&] { Step((*steps)++); });
        } else {
          stalledMs += MillisecondsFor([&] { Step((*steps)++); });
        }
      }
    }
    LogDriverWrites(nullptr);
    DriverCalls after = CountDriverCalls();
    EXPECT_EQ(writes, std::vector<DWORD>(StalledSeconds, 1)) << "one try of one byte a second";
    EXPECT_LE(after.HandleCalls - before.HandleCalls, 2 * StalledSeconds) << "each try's write "
                                                                             "and its flush";
    EXPECT_EQ(after.Walks, before.Walks) << "a stalled display is not looked for";
    std::printf("[ figures  ] %s: a step (2 calls) while stalled %.3f ms, the step with the try "
                "%.1f ms; %.1f ms of calls a second\n",
                stall.Name, stalledMs / (StalledSeconds * (StepsASecond - 1)),
                triesMs / StalledSeconds, (stalledMs + triesMs) / StalledSeconds);
    EXPECT_EQ(TakeTraceLines(), TraceLines({})) << "a line while stalled";

    stall.End();
    Sleep(100); // the display reads what waited in the line
    AdvanceTestClock(AttemptIntervalMs);
    writes.clear();
    LogDriverWrites(&writes);
    Step((*steps)++); // the try goes through: the restore, then the step's own bytes
    LogDriverWrites(nullptr);
    EXPECT_GE(writes.size(), 4u) << "the try, the restore, the position and the text";
    writes.resize(std::max<size_t>(writes.size(), 4));
    EXPECT_EQ(writes.front(), 1u) << "the try";
    const size_t restoreWrites = writes.size() - 3;
    const DWORD restoreBytes =
        std::accumulate(writes.begin() + 1, writes.begin() + 1 + restoreWrites, DWORD(0));
    const std::string seconds = std::to_string((StalledSeconds + 1) * AttemptIntervalMs);
    EXPECT_EQ(TakeTraceLines(),
              TraceLines({std::string("resumed on ") + PortPath + " after " +
                          std::to_string(StalledSeconds + 1) + " tries, " + seconds +
                          " ms stalled; restore " + std::to_string(restoreWrites) + " writes, " +
                          std::to_string(restoreBytes) + " bytes"}));
    const std::string shown = Shown();
    Driver().Done();
    UseRealClock();
    ResetBed();
    return shown;
  }
};

TEST_F(Stalled, ADisplayThatDoesNotReadCostsOneTryASecondAndComesBackWithItsScreen) {
  const Stall stall = {"the display does not read its line",
                       [] { Emulator("stall " + ComText + " on"); },
                       [] { Emulator("stall " + ComText + " off"); }};
  Open();
  StartTraceCapture();
  UseTestClock(StallAt);
  stall.Begin();
  const int lines = FillTheLine();
  const std::vector<std::string> trace = TakeTraceLines();
  EXPECT_EQ(trace.size(), 1u) << "one line for the stall";
  const std::string stalled =
      TracePrefix + std::string("stalled in DISPLAYDLL_Write: WriteFile took ");
  const std::string keptOpen =
      std::string(" of 200 bytes; ") + PortPath + " kept open" + TraceLineEnd;
  const std::string line = trace.empty() ? "" : trace[0];
  EXPECT_EQ(line.substr(0, stalled.size()), stalled);
  EXPECT_EQ(line.substr(line.size() - std::min(line.size(), keptOpen.size())), keptOpen);

  int steps = 0;
  const std::string shown = StayStalledThenResume(stall, &steps);
  EXPECT_EQ(shown, Drawn(lines, steps));
}

TEST_F(Stalled, AWriteThatTimesOutOnEveryCallCostsOneTryASecondAfterOneReopen) {
  const Stall stall = {"every write fails with 121 after its timeout",
                       [] { StallDriverWrites(true); }, StopFailing};
  Open();
  StartTraceCapture();
  UseTestClock(StallAt);
  stall.Begin();
  // The first write that times out loses the display, as any failed write does; the next call
  // reopens it, and the restore's first write times out as well: the display is stalled.
  std::vector<DWORD> writes;
  LogDriverWrites(&writes);
  const double firstMs = MillisecondsFor([] { Driver().SetPosition(1, 2); });
  const double reopenMs = MillisecondsFor([] { WriteText("first"); });
  LogDriverWrites(nullptr);
  ASSERT_EQ(writes.size(), 2u) << "the position, then the restore's first write";
  std::printf("[ figures  ] %s: the call that met it %.1f ms, the call that reopened %.1f ms\n",
              stall.Name, firstMs, reopenMs);
  // The line of the return is matched up to the count of attempts, which reads "1 attempt" or
  // "1 attempts" as the trace writes the count.
  std::vector<std::string> lines = TakeTraceLines();
  const std::string back =
      TracePrefix + std::string("back on ") + PortPath + " (instance 0001) after 1 attempt";
  const std::string restored =
      std::string(", 0 ms lost; restore 6 writes, 42 bytes") + TraceLineEnd;
  EXPECT_EQ(lines.size(), 3u);
  lines.resize(3);
  EXPECT_EQ(lines[1].substr(0, back.size()), back);
  EXPECT_EQ(lines[1].substr(lines[1].size() - std::min(lines[1].size(), restored.size())),
            restored);
  lines.erase(lines.begin() + 1);
  EXPECT_EQ(lines, TraceLines({"lost in DISPLAYDLL_SetPosition: WriteFile failed, error 121 "
                               "(ERROR_SEM_TIMEOUT); " +
                                   std::string(PortPath) + " closed",
                               "stalled in DISPLAYDLL_Write: WriteFile failed, error 121 "
                               "(ERROR_SEM_TIMEOUT); " +
                                   std::string(PortPath) + " kept open"}));

  int steps = 0;
  const std::string shown = StayStalledThenResume(stall, &steps);
  Open();
  Driver().SetPosition(1, 2);
  WriteText("first");
  for (int step = 0; step < steps; ++step)
    Step(step);
  EXPECT_EQ(shown, Shown());
}

// A stalled display keeps its port open; when it is then pulled out, its next try fails as any
// write on a removed display does: it is lost, its port closed, and it is looked for again.
TEST_F(Stalled, AStalledDisplayThatIsPulledOutIsLostAtItsNextTryAndComesBack) {
  Open();
  const auto drawn = [] {
    Driver().SetPosition(1, 2);
    Driver().SetContrast(77);
    WriteText("back");
  };
  drawn();
  const std::string wanted = Shown();
  ResetBed();

  Open();
  StartTraceCapture();
  UseTestClock(StallAt);
  StallDriverWrites(false);
  Driver().SetPosition(1, 2); // comes back short: stalled
  StopFailing();
  Unplug(Com);
  AdvanceTestClock(AttemptIntervalMs);
  DriverCalls before = CountDriverCalls();
  Driver().SetContrast(77); // the try fails: lost
  EXPECT_EQ(CountDriverCalls().Walks, before.Walks);
  WriteText("back"); // the first attempt of the loss, at once: nothing there
  EXPECT_EQ(CountDriverCalls().Walks, before.Walks + 1);
  EXPECT_EQ(TakeTraceLines(),
            TraceLines({"stalled in DISPLAYDLL_SetPosition: WriteFile took 0 of 4 bytes; " +
                            std::string(PortPath) + " kept open",
                        "lost in DISPLAYDLL_SetContrast: WriteFile failed, error 21 "
                        "(ERROR_NOT_READY); " +
                            std::string(PortPath) + " closed",
                        "attempt 1 failed: no present candidate"}));
  Replug(Com, "id=5D01");
  AdvanceTestClock(AttemptIntervalMs);
  EXPECT_EQ(Driver().ReadKey(), 0xFF00u); // back: the restore
  EXPECT_EQ(Shown(), wanted);
}

// A flush has no timeout, and the driver flushes under its lock: a device that stops reading
// under a flush holds that call, and the calls of the host's other threads wait behind it. The
// driver does not bound this (README: a flush that does not return); what holds is that every
// call still reaches the display, in the order of the calls, once the flush returns.
DWORD WINAPI SetBrightnessOnce(void*) {
  Driver().SetBrightness(0x33);
  return 0;
}

TEST_F(Stalled, AFlushThatDoesNotReturnHoldsTheOtherThreadsCallsUntilItDoes) {
  const DWORD FlushMs = 10000;
  Open();
  TakeReceived(Com);
  BlockDriverFlushes(FlushMs);
  const LONG played = PlayedDriverCalls();
  HANDLE held = CreateThread(NULL, 0, SetBrightnessOnce, NULL, 0, NULL);
  ASSERT_NE(held, nullptr);
  while (PlayedDriverCalls() == played)
    Sleep(1); // until that call is inside its flush
  std::vector<double> ms;
  for (int call = 0; call < 3; ++call)
    ms.push_back(MillisecondsFor([&] { Driver().SetPosition(1, 1 + call); }));
  EXPECT_EQ(WaitForSingleObject(held, 2 * FlushMs), WAIT_OBJECT_0);
  CloseHandle(held);
  std::printf(
      "[ figures  ] another thread's calls under a flush held %lu ms: %.0f, %.1f, %.1f ms\n",
      static_cast<unsigned long>(FlushMs), ms[0], ms[1], ms[2]);
  EXPECT_EQ(TakeReceived(Com),
            (Bytes{0xFE, 0x98, 0x33, 0xFE, 0x47, 1, 1, 0xFE, 0x47, 1, 2, 0xFE, 0x47, 1, 3}))
      << "every call, in order";
}

} // namespace
