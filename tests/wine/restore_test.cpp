// The screen that a restore gives back is the screen the host drew: each host script runs once
// on a display that nothing happens to, and once with a failure in the middle (a write, flush or
// read that fails once while the display stays attached, or a replug), after which the driver
// reopens the display and restores it. The two displays must show the same cells and state,
// and the host's next text must land where the host's cursor was.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/bed/bed_test.h"
#include "tests/bed/driver_calls.h"
#include "tests/bed/plugging.h"

namespace {

const int Com = 61;
const char DisplayId[] = "id=5C3B";

const uint8_t Full[8] = {0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F};
const char HalfRows[] = "\x1C\x1C\x1C\x1C\x1C\x1C\x1C\x1C"; // shown as a lighter shade

void Write(const std::string& text) {
  std::string copy(text);
  Driver().Write(&copy[0]);
}

std::string Shown(int com) {
  return ShownScreen(com, "restore-screen.txt");
}

// How the port fails between the two halves of a script: `Break` readies the failure, `Call`
// is the host's call that meets it (and is made as well on the display that nothing happens
// to), `Mend` ends it.
struct Loss {
  const char* Name;
  void (*Break)();
  void (*Call)();
  void (*Mend)();
};

void SetAFan() {
  Driver().SetFan(7, 7);
}

void ReadAKey() {
  Driver().ReadKey();
}

const Loss Losses[] = {
    {"a write fails once (121) while the display stays attached",
     [] { FailDriverCalls(FailingCall::WriteFile, ERROR_SEM_TIMEOUT); }, SetAFan, StopFailing},
    {"a flush fails once (31) while the display stays attached",
     [] { FailDriverCalls(FailingCall::FlushFileBuffers, ERROR_GEN_FAILURE); }, SetAFan,
     StopFailing},
    {"a read fails once (995) while the display stays attached",
     [] { FailDriverCalls(FailingCall::ReadFile, ERROR_OPERATION_ABORTED); }, ReadAKey,
     StopFailing},
    {"the display is replugged", [] { Unplug(Com); }, SetAFan, [] { Replug(Com, DisplayId); }},
};

struct Script {
  const char* Name;
  void (*Before)(); // what the host drew before the failure
  void (*After)();  // the calls after it: the first reopens and restores
};

class Restore : public BedTest {
protected:
  void TearDown() override {
    StopFailing();
    UseRealClock();
    BedTest::TearDown();
  }

  // The script on a display that nothing happens to: what the other runs must show.
  std::string Drawn(const Script& script, const Loss& loss) {
    Open();
    script.Before();
    loss.Call();
    script.After();
    std::string shown = Shown(Com);
    ResetBed();
    return shown;
  }

  void Open() {
    AttachDisplay(L"0001", Com, DisplayId);
    InitResult opened = InitDriver("");
    ASSERT_EQ(opened.Ok, 1) << (opened.Text ? opened.Text : "");
  }

  void ExpectRestored(const Script* scripts, size_t count) {
    for (size_t s = 0; s < count; ++s) {
      const Script& script = scripts[s];
      for (const Loss& loss : Losses) {
        BED_CASE(std::string(script.Name) + "; " + loss.Name);
        const std::string wanted = Drawn(script, loss);
        Open();
        script.Before();
        DriverCalls before = CountDriverCalls();
        loss.Break();
        loss.Call();
        loss.Mend();
        script.After();
        EXPECT_EQ(CountDriverCalls().PortOpens, before.PortOpens + 1) << "reopened once";
        EXPECT_EQ(Shown(Com), wanted);
        ResetBed();
      }
    }
  }
};

TEST_F(Restore, TextIsPlacedAsTheHostPlacedItAndTheCursorIsWhereTheHostLeftIt) {
  const Script scripts[] = {
      {"text before any position, then text from positions",
       [] {
         Write("Hello");
         Driver().SetPosition(1, 2);
         Write("World");
       },
       [] {
         Driver().SetPosition(1, 3);
         Write("Row3");
       }},
      {"the host's last call a position with nothing written after it",
       [] {
         Write("Hello");
         Driver().SetPosition(1, 2);
         Write("World");
         Driver().SetPosition(1, 3);
       },
       [] { Write("Row3"); }},
      {"text that goes on after a setting, from a position off the screen",
       [] {
         Driver().SetPosition(3, 2);
         Write("ab");
         Driver().SetBrightness(9);
         Write("cd");
         Driver().SetPosition(30, 9); // ignored: the text goes on after "abcd"
         Write("ef");
       },
       [] { Write("#"); }},
  };
  ExpectRestored(scripts, sizeof scripts / sizeof scripts[0]);
}

TEST_F(Restore, TheBoundOfARunNeverCutsACommand) {
  const Script scripts[] = {
      {"255 x, then a command the display does not know",
       [] {
         Write(std::string(255, 'x') + "\xFE\x58");
         Driver().SetPosition(1, 2);
         Write("Next");
       },
       [] { Write("!"); }},
      {"255 x, then a brightness across the bound",
       [] {
         Write(std::string(255, 'x') + "\xFE\x98\x10");
         Driver().SetPosition(1, 2);
         Write("Next");
       },
       [] { Write("!"); }},
  };
  ExpectRestored(scripts, sizeof scripts / sizeof scripts[0]);
}

TEST_F(Restore, ACommandInsideTextAndTheSameCommandThroughItsFunctionKeepTheirOrder) {
  const Script scripts[] = {
      {"brightness in text, then through its function",
       [] {
         Write("Dim\xFE\x98\x10");
         Driver().SetBrightness(200);
       },
       [] { Write("!"); }},
      {"brightness through its function, then in text",
       [] {
         Driver().SetBrightness(200);
         Write("Dim\xFE\x98\x10");
       },
       [] { Write("!"); }},
      {"a custom character defined in text, then through its function",
       [] {
         Write(std::string("\x01\xFE\x4E\x01") + HalfRows);
         Driver().CustomChar(2, Full);
       },
       [] { Write("!"); }},
      {"a custom character defined through its function, then in text",
       [] {
         Driver().CustomChar(2, Full);
         Write(std::string("\x01\xFE\x4E\x01") + HalfRows);
       },
       [] { Write("!"); }},
  };
  ExpectRestored(scripts, sizeof scripts / sizeof scripts[0]);
}

// A write cut half-way while the display stays attached: the display got the first bytes of a
// command and waits for the rest. After a write that failed, whatever count it reports (Windows
// may report 0 for a write that sent part), the next call reopens the display; the restore must
// leave the screen exactly as a display that got every call shows it, and with an ID the first
// attempt's query must be answered, so that this one call brings the display back. After a
// write that came back short the display is stalled, and its first try comes while the display
// still waits for the rest of the command: the screen must come back exactly all the same.
struct Cut {
  const char* Name;
  void (*Call)();
  DWORD Sent; // bytes of the call's command that reach the display
};

const Cut Cuts[] = {
    {"SetPosition cut after 2 of 4 bytes", [] { Driver().SetPosition(7, 2); }, 2},
    {"SetPosition cut after 3 of 4 bytes", [] { Driver().SetPosition(7, 2); }, 3},
    {"CustomChar cut after 5 of 11 bytes", [] { Driver().CustomChar(2, Full); }, 5},
    {"SetFan cut after 3 of 4 bytes", [] { Driver().SetFan(2, 99); }, 3},
    {"SetBrightness cut after 1 of 3 bytes", [] { Driver().SetBrightness(40); }, 1},
};

// How the cut write comes back, and what the session asked Init for.
struct CutWrite {
  const char* Name;
  DWORD Error;     // 0: the write succeeds, short
  bool CountsSent; // it reports the bytes sent, else 0
  const char* Parameters;
};

const CutWrite CutWrites[] = {
    {"the write fails (31) and reports the bytes sent", ERROR_GEN_FAILURE, true, ""},
    {"the write fails (31) and reports 0 bytes", ERROR_GEN_FAILURE, false, ""},
    {"the write fails (31) and reports the bytes sent, with an ID", ERROR_GEN_FAILURE, true,
     "5C3B"},
    {"the write fails (31) and reports 0 bytes, with an ID", ERROR_GEN_FAILURE, false, "5C3B"},
    {"the write comes back short: the display is stalled", 0, true, ""},
};

TEST_F(Restore, AfterAWriteCutHalfWayTheFirstAttemptLeavesTheScreenAsTheHostDrewIt) {
  const auto before = [] {
    Write("Hello");
    Driver().CustomChar(1, Full);
    Driver().SetFan(1, 3);
  };
  const auto after = [] { Write("\x08 world"); };
  int exact = 0, cases = 0;
  for (const Cut& cut : Cuts) {
    Open();
    before();
    cut.Call();
    after();
    const std::string wanted = Shown(Com);
    ResetBed();
    for (const CutWrite& write : CutWrites) {
      BED_CASE(std::string(cut.Name) + "; " + write.Name);
      const bool stalls = write.Error == 0;
      AttachDisplay(L"0001", Com, DisplayId);
      ASSERT_EQ(InitDriver(write.Parameters).Ok, 1);
      before();
      UseTestClock(5000);
      const LONG played = PlayedDriverCalls();
      CutDriverWrites(cut.Sent, write.Error, write.CountsSent ? cut.Sent : 0);
      cut.Call();
      EXPECT_EQ(PlayedDriverCalls(), played + 1) << "the write was not cut";
      DriverCalls calls = CountDriverCalls();
      if (stalls)
        AdvanceTestClock(1000); // the try is due; the display still waits for the rest
      after();                  // the first attempt, or try: the restore, then the call's own bytes
      EXPECT_EQ(CountDriverCalls().Walks, calls.Walks + (stalls ? 0 : 1));
      const std::string shown = Shown(Com);
      EXPECT_EQ(shown, wanted);
      exact += shown == wanted;
      ++cases;
      UseRealClock();
      ResetBed();
    }
  }
  std::printf("[ figures  ] after a cut write, the first attempt or try left %d of %d screens "
              "exact\n",
              exact, cases);
}

// The quiet after a cut write lasts 300 ms, as the user's guide says, counted from the cut: a
// call made when part of it has passed waits only what is left, and the display has dropped the
// half command before the restore reaches it. Each row lets part of the quiet pass, on the test
// clock and for real (the display drops an unfinished command after 200 ms of real time), then
// calls at once; the driver's sleeps show the wait.
namespace guide {
const DWORD QuietMs = 300; // "the driver sends that display nothing for 300 ms"
}

TEST_F(Restore, AfterACutWriteTheQuietLastsItsWholeLengthFromTheCut) {
  const auto before = [] {
    Write("Hello");
    Driver().SetFan(1, 3);
  };
  const auto cut = [] { Driver().SetPosition(7, 2); };
  const auto after = [] { Write("\x08 world"); };
  Open();
  before();
  cut();
  after();
  const std::string wanted = Shown(Com);
  ResetBed();
  for (DWORD passed : {DWORD(0), DWORD(100), DWORD(199), DWORD(250)}) {
    BED_CASE(std::to_string(passed) + " ms of the quiet passed");
    Open();
    before();
    UseTestClock(5000);
    CutDriverWrites(2, ERROR_GEN_FAILURE, 0);
    cut(); // lost, its display holding half a position command
    Sleep(passed);
    AdvanceTestClock(passed);
    std::vector<DriverSleep> sleeps;
    LogDriverSleeps(&sleeps);
    after(); // the first attempt at once: the reopen, the rest of the quiet, the restore
    LogDriverSleeps(nullptr);
    EXPECT_EQ(sleeps.size(), 1u) << "the rest of the quiet, once";
    if (!sleeps.empty()) {
      EXPECT_EQ(sleeps[0].Ms, guide::QuietMs - passed);
    }
    EXPECT_EQ(Shown(Com), wanted);
    UseRealClock();
    ResetBed();
  }
}

// The quiet is that of the port whose write was cut: a session with an ID whose display went
// away with half a command asks another display (which holds no part of it) at once, and finds
// its own again after the rest of the quiet when it comes back within it.
TEST_F(Restore, TheQuietAfterACutWriteHoldsOnlyThePortOfThatWrite) {
  const int OtherCom = 62;
  for (bool comesBack : {false, true}) {
    BED_CASE(comesBack ? "its own display back within the quiet" : "only another display there");
    AttachDisplay(L"0001", Com, DisplayId);
    AttachDisplay(L"0002", OtherCom, "id=1111");
    ASSERT_EQ(InitDriver("5C3B").Ok, 1);
    UseTestClock(5000);
    CutDriverWrites(2, ERROR_GEN_FAILURE, 0);
    Driver().SetPosition(7, 2); // lost, its display holding half a position command
    Unplug(Com);
    if (comesBack)
      Replug(Com, DisplayId);
    AdvanceTestClock(100);
    std::vector<DriverSleep> sleeps;
    LogDriverSleeps(&sleeps);
    Write("x"); // the first attempt: the own instance if it is there, then the other display
    LogDriverSleeps(nullptr);
    if (comesBack) {
      ASSERT_EQ(sleeps.size(), 1u) << "the rest of the quiet, once";
      EXPECT_EQ(sleeps[0].Ms, guide::QuietMs - 100);
    } else {
      EXPECT_TRUE(sleeps.empty()) << "the other display's question waited " << sleeps[0].Ms
                                  << " ms for the quiet of another port";
    }
    UseRealClock();
    ResetBed();
  }
}

} // namespace
