// The display goes away under an open driver and comes back, as it does when Windows
// re-enumerates it after sleep, a loose cable or a hub reset: the driver notices the dead port,
// looks for the display at most once a second, and gives it back its screen, byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/bed/bed_test.h"
#include "tests/bed/driver_calls.h"
#include "tests/bed/elapsed.h"
#include "tests/wine/failure_texts.h"
#include "tests/bed/handle_probe.h"
#include "tests/bed/plugging.h"
#include "tests/bed/trace_capture.h"
#include "portable/attempt_clock.h"

namespace {

const int Com = 51;
const int OtherCom = 52;
const char DisplayId[] = "id=4B2A";

const uint8_t Full[8] = {0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F};
const uint8_t Half[8] = {0x1C, 0x1C, 0x1C, 0x1C, 0x1C, 0x1C, 0x1C, 0x1C};
const uint8_t Frame[8] = {0x1F, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1F};

// Plugged in again as the same display.
void Replug(int com) {
  ::Replug(com, DisplayId);
}

std::string Screen(int com) {
  return ScreenText(com, "recovery-screen.txt");
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

Bytes Text(const char* text) {
  return Bytes(text, text + std::strlen(text));
}

Bytes Defined(uint8_t slot, const uint8_t* rows) {
  // Built at its full size at once: appending to a three-byte vector makes GCC 12 warn of a
  // copy out of bounds that cannot happen.
  Bytes command(11);
  command[0] = 0xFE;
  command[1] = 0x4E;
  command[2] = slot;
  std::copy(rows, rows + 8, command.begin() + 3);
  return command;
}

// A host's screen: custom characters (one defined twice), settings changed more than once,
// text from several positions, one position drawn over, and the cursor left at a position.
void DrawScreen() {
  const DriverLibrary& api = Driver();
  api.CustomChar(1, Half);
  api.CustomChar(2, Frame);
  api.CustomChar(1, Full);
  api.SetBrightness(0x80);
  api.SetBrightness(0xC0);
  api.SetContrast(100);
  api.SetBacklight(0);
  api.SetBacklight(1);
  api.SetGPO(3, 1);
  api.SetGPO(1, 1);
  api.SetGPO(3, 0);
  api.SetFan(2, 255);
  api.SetFan(1, 128);
  api.SetPosition(1, 1);
  WriteText("KORVANE+ demo");
  api.SetPosition(1, 2);
  WriteText("Text: aZ09");
  WriteText(" ok");
  api.SetPosition(1, 3);
  WriteText("\x08\x01 bar");
  api.SetPosition(1, 1);
  WriteText("KORVANE+ DEMO!");
  api.SetPosition(5, 4);
}

// What DrawScreen leaves to restore, in the order of the host's last call for each: each slot's
// last definition, the last of each setting, output and fan, then the text that still shows,
// oldest first, the first behind the home position, and the cursor's last position.
const Bytes DrawnSwitches = {0xFE, 0x57, 1, 0xFE, 0x56, 3, 0xFE, 0xC0, 2, 255, 0xFE, 0xC0, 1, 128};

Bytes DrawnText() {
  return Concat({{0xFE, 0x47, 1, 1},
                 {0xFE, 0x47, 1, 2},
                 Text("Text: aZ09 ok"),
                 {0xFE, 0x47, 1, 3, 0x00, 0x01, ' ', 'b', 'a', 'r'},
                 {0xFE, 0x47, 1, 1},
                 Text("KORVANE+ DEMO!")});
}

// `contrastAgain`: the contrast was set again after DrawScreen (LoseDisplay does), so that it
// comes last.
Bytes DrawnScreenRestore(bool contrastAgain = false) {
  const Bytes contrast = {0xFE, 0x50, 100};
  return Concat({Defined(1, Frame),
                 Defined(0, Full),
                 {0xFE, 0x98, 0xC0},
                 contrastAgain ? Bytes{} : contrast,
                 {0xFE, 0x42, 0x00},
                 DrawnSwitches,
                 DrawnText(),
                 {0xFE, 0x47, 5, 4},
                 contrastAgain ? contrast : Bytes{}});
}

class Recovery : public BedTest {
protected:
  void TearDown() override {
    UseRealClock();
    BedTest::TearDown();
  }

  // Installs the display as instance 0001 on COM`Com`, opens it and draws the screen.
  void OpenAndDraw(const char* parameters) {
    AttachDisplay(L"0001", Com, DisplayId);
    InitResult opened = InitDriver(parameters);
    ASSERT_EQ(opened.Ok, 1) << (opened.Text ? opened.Text : "");
    DrawScreen();
    TakeReceived(Com);
  }

  // Unplugs the display and makes the driver notice, with the test clock at `now`.
  void LoseDisplay(DWORD now) {
    UseTestClock(now);
    Unplug(Com);
    DriverCalls before = CountDriverCalls();
    Driver().SetContrast(100); // the write fails: the port is closed, the display lost
    EXPECT_EQ(CountDriverCalls().Walks, before.Walks);
    Driver().SetContrast(100); // the first attempt, at once: nothing there yet
    EXPECT_EQ(CountDriverCalls().Walks, before.Walks + 1);
  }
};

struct Return {
  const char* Name;
  // Brings the display back; returns the COM port it is on now.
  int (*Happen)();
};

const Return Returns[] = {
    {"on the same COM port",
     [] {
       Replug(Com);
       return Com;
     }},
    {"as the same instance under another COM number",
     [] {
       InstallInstance(L"0001", TestService, ComName(OtherCom));
       Replug(OtherCom);
       return OtherCom;
     }},
    {"as another instance on another COM port (another USB socket)",
     [] {
       InstallInstance(L"0002", TestService, ComName(OtherCom));
       Replug(OtherCom);
       return OtherCom;
     }},
};

TEST_F(Recovery, TheReturningDisplayGetsItsScreenBackBeforeTheCallsOwnBytes) {
  for (const char* parameters : {"", "4B2A"}) {
    for (const Return& back : Returns) {
      BED_CASE(std::string(back.Name) + ", parameters \"" + parameters + "\"");
      OpenAndDraw(parameters);
      const std::string before = Screen(Com);
      LoseDisplay(5000);
      int com = back.Happen();

      DriverCalls calls = CountDriverCalls();
      AdvanceTestClock(999);
      EXPECT_EQ(Driver().ReadKey(), 0xFF00u);
      EXPECT_EQ(CountDriverCalls().Walks, calls.Walks) << "an attempt within a second";
      AdvanceTestClock(1);
      EXPECT_EQ(Driver().ReadKey(), 0xFF00u); // the attempt, and the restore if it is found
      EXPECT_EQ(CountDriverCalls().Walks, calls.Walks + 1);
      // With an ID the port is asked for it first, with nothing sent before the query.
      const Bytes asked = *parameters == '\0' ? Bytes{} : Bytes{0xFE, 0x35};
      EXPECT_EQ(TakeReceived(com), Concat({asked, DrawnScreenRestore(true)}));
      EXPECT_EQ(Screen(com), before);
      EXPECT_EQ(CountDriverCalls().PortOpens, calls.PortOpens + 1) << "one open";
      WriteText("Z"); // open again as before: only the call's own bytes
      EXPECT_EQ(TakeReceived(com), Text("Z"));
      ResetBed();
    }
  }
}

TEST_F(Recovery, CallsWhileLostShowOnTheReturningDisplay) {
  const auto whileAway = [] {
    Driver().SetPosition(1, 4);
    WriteText("away");
    Driver().SetBacklight(0);
    Driver().CustomChar(2, Half);
  };
  // The same calls on a display that stays: the screen the returning display must show.
  AttachDisplay(L"0009", OtherCom);
  ASSERT_EQ(InitDriver("").Ok, 1);
  DrawScreen();
  whileAway();
  const std::string expected = Screen(OtherCom);
  ResetBed();

  OpenAndDraw("");
  LoseDisplay(5000);
  whileAway();
  Replug(Com);
  AdvanceTestClock(1000);
  Driver().ReadKey();
  EXPECT_EQ(TakeReceived(Com), Concat({Defined(0, Full),
                                       {0xFE, 0x98, 0xC0},
                                       DrawnSwitches,
                                       DrawnText(),
                                       {0xFE, 0x50, 100},
                                       {0xFE, 0x47, 1, 4},
                                       Text("away"),
                                       {0xFE, 0x46},
                                       Defined(1, Half)}));
  EXPECT_EQ(Screen(Com), expected);
}

TEST_F(Recovery, WhileLostCallsTouchNoHandleAndAttemptsComeOnceASecond) {
  OpenAndDraw("");
  const DWORD lostAt = 0xFFFFFC00; // the tick count wraps around during the test
  LoseDisplay(lostAt);
  const uint8_t rows[8] = {};
  const auto callEach = [&] {
    WriteText("x");
    Driver().SetPosition(1, 2);
    Driver().SetBrightness(1);
    Driver().SetContrast(2);
    Driver().SetBacklight(1);
    Driver().CustomChar(3, rows);
    EXPECT_EQ(Driver().ReadKey(), 0xFF00u);
    Driver().SetGPO(1, 1);
    Driver().SetFan(1, 1);
  };
  struct Step {
    DWORD Advance;
    bool Attempt;
  };
  // From the attempt at lostAt: 999 ms later none, 1000 ms later one (across the wrap), then
  // none again until the next second is full.
  const Step steps[] = {{500, false}, {499, false}, {1, true},   {0, false},
                        {999, false}, {1, true},    {5000, true}};
  for (const Step& step : steps) {
    AdvanceTestClock(step.Advance);
    DriverCalls before = CountDriverCalls();
    double ms = MillisecondsFor(callEach);
    DriverCalls after = CountDriverCalls();
    EXPECT_EQ(after.Walks - before.Walks, step.Attempt ? 1 : 0) << "after " << step.Advance;
    EXPECT_EQ(after.HandleCalls, before.HandleCalls) << "a call on a handle while lost";
    EXPECT_LT(ms, BoundSlackMs); // no call waits for a timeout
  }

  Driver().Done(); // ends the attempts and forgets the display
  Replug(Com);
  DriverCalls before = CountDriverCalls();
  AdvanceTestClock(60000);
  callEach();
  DriverCalls after = CountDriverCalls();
  EXPECT_EQ(after.Walks, before.Walks);
  EXPECT_EQ(after.HandleCalls, before.HandleCalls);
  EXPECT_EQ(TakeReceived(Com), Bytes{});
}

TEST_F(Recovery, ADisplayLostAgainSoonAfterItCameBackIsLookedForAtOnce) {
  OpenAndDraw("");
  LoseDisplay(5000);
  Replug(Com);
  AdvanceTestClock(1000);
  Driver().ReadKey(); // the attempt at 6000 finds it and gives it its screen
  ASSERT_NE(TakeReceived(Com), Bytes{}) << "the display did not come back";

  AdvanceTestClock(200); // a second loss, 200 ms after the last attempt of the first
  Unplug(Com);
  DriverCalls before = CountDriverCalls();
  Driver().SetContrast(100); // the write fails: lost again
  EXPECT_EQ(CountDriverCalls().Walks, before.Walks);
  Driver().SetContrast(100);
  EXPECT_EQ(CountDriverCalls().Walks, before.Walks + 1)
      << "the first attempt of a loss waited for the clock of the loss before";
  AdvanceTestClock(999);
  Driver().SetContrast(100);
  EXPECT_EQ(CountDriverCalls().Walks, before.Walks + 1) << "then once a second again";
}

// A display whose every write fails while its port opens (a broken cable end, a USB serial
// driver in trouble) comes back at each attempt and is lost again in its restore: each time a
// reopen and a restore. The first loss and the first setback are looked for at once, then the
// waits double from 2 s to 16 s; once the display works again it comes back at the next attempt,
// and after it stayed as long as the last wait, its next loss is looked for at once again. The
// clock moves 100 ms a call; the ticks are those of the calls that walked.
TEST_F(Recovery, ADisplayLostOverAndOverRightAfterItCameBackIsLookedForLaterAndLater) {
  OpenAndDraw("");
  const DWORD start = 5000;
  UseTestClock(start);
  FailDriverCalls(FailingCall::WriteFile, ERROR_GEN_FAILURE, -1);
  const DWORD mended = 50000, unplugged = 78300, end = 78500;
  std::vector<DWORD> walked, looked;
  for (DWORD at = 0; at < end; at += 100) {
    if (at == mended)
      StopFailing();
    if (at == unplugged)
      Unplug(Com);
    const DriverCalls before = CountDriverCalls();
    Driver().SetContrast(100);
    const DriverCalls after = CountDriverCalls();
    // An attempt walks the registry and opens the port it finds; a look while the display waits
    // for its next attempt only walks.
    if (after.PortOpens != before.PortOpens || (at >= unplugged && after.Walks != before.Walks))
      walked.push_back(at);
    else if (after.Walks != before.Walks)
      looked.push_back(at);
    AdvanceTestClock(100);
  }
  // Lost at 0; at once at 100 and 200 (each found it, and its restore lost it); then 2, 4, 8 and
  // 16 s later; the attempt at 62200 finds it working; lost at 78300, 16100 ms after that
  // return: looked for at once.
  EXPECT_EQ(walked, (std::vector<DWORD>{100, 200, 2200, 6200, 14200, 30200, 46200, 62200, 78400}));
  // While it waited longer than a second, the registry was looked at once a second, no more; the
  // display was there at each look.
  ASSERT_FALSE(looked.empty());
  for (size_t n = 1; n < looked.size(); ++n)
    EXPECT_GE(looked[n] - looked[n - 1], 1000u)
        << "looks at " << looked[n - 1] << " and " << looked[n];
  EXPECT_GE(looked.size(), 40u) << "one look a second from 300 to 62200, but for the attempts";
}

TEST_F(Recovery, ADisplayUnpluggedWhileItWaitsAfterSetbacksComesBackWithinASecondOfItsReturn) {
  // A flaky cable: the display failed again right after each return, so its next attempt waits
  // 4 s; then it is pulled out and plugged in again within that wait. A look at the registry
  // sees it gone: its return is looked for once a second again, not at the end of the wait.
  OpenAndDraw("");
  Driver().SetContrast(100);
  const std::string drawn = Screen(Com);
  UseTestClock(5000);
  FailDriverCalls(FailingCall::WriteFile, ERROR_GEN_FAILURE, -1);
  const DWORD unplugged = 2500, replugged = 3500, end = 6000;
  DWORD returned = 0;
  for (DWORD at = 0; at < end && !returned; at += 100) {
    if (at == unplugged) {
      Unplug(Com);
      StopFailing();
    }
    if (at == replugged)
      Replug(Com);
    const LONG opens = CountDriverCalls().PortOpens;
    Driver().SetContrast(100);
    if (at >= replugged && CountDriverCalls().PortOpens != opens)
      returned = at;
    AdvanceTestClock(100);
  }
  // Attempts at 100, 200 and 2200 each found it and lost it again; the next would wait until
  // 6200. Seen gone at a look, it is looked for once a second again (an attempt at 3400 finds
  // nothing) and found at the next attempt, at most a second after its return, as after any
  // unplug.
  ASSERT_NE(returned, 0u) << "not opened again by " << end;
  EXPECT_LE(returned, replugged + 1000) << "the returned display was first opened at " << returned;
  EXPECT_EQ(Screen(Com), drawn);
}

TEST_F(Recovery, AnAttemptLeavesTheLastFailureTextAsItWas) {
  // Init formats such texts into the driver's one buffer; an attempt that fails the same way
  // must not write into it.
  InstallInstance(L"0001", TestService, ComName(Com));
  DenyAccess(SerialMapPath);
  InitResult failed = InitDriver("");
  RestoreAccess(SerialMapPath);
  ASSERT_NE(failed.Text, nullptr);
  ASSERT_STREQ(failed.Text, failure_texts::SerialMapDenied);

  OpenAndDraw("");
  LoseDisplay(5000);
  DenyAccess(EnumerationKeyPath);
  DriverCalls before = CountDriverCalls();
  AdvanceTestClock(1000);
  Driver().ReadKey();
  EXPECT_EQ(CountDriverCalls().Walks, before.Walks + 1);
  RestoreAccess(EnumerationKeyPath);
  EXPECT_STREQ(failed.Text, failure_texts::SerialMapDenied);
}

// The trace while the display is away: the loss with the call and its Windows error code, a
// line for the first failed attempt and for each attempt whose reason differs from the one
// before, and the return with the attempts, the time lost and what the restore wrote.
TEST_F(Recovery, TheTraceTellsTheLossEachNewReasonAndTheReturn) {
  StartTraceCapture();
  OpenAndDraw("");
  std::vector<std::string> lines = TakeTraceLines();
  EXPECT_EQ(lines, TraceLines({"init parameters \"\", any display",
                               "candidate 0001 COM51 \\\\.\\COM51: candidate",
                               "open \\\\.\\COM51 (instance 0001)"}));
  UseTestClock(5000);
  Unplug(Com);
  Driver().SetContrast(100); // Wine fails the write of a removed pty with ERROR_NOT_READY
  const auto attempt = [] {
    AdvanceTestClock(1000);
    EXPECT_EQ(Driver().ReadKey(), 0xFF00u);
  };
  Driver().ReadKey(); // attempt 1: at once
  attempt();
  attempt();
  PublishPort(DeviceName(Com), ComName(Com)); // listed again, but its line is dead
  attempt();
  attempt();
  DenyAccess(EnumerationKeyPath);
  attempt();
  RestoreAccess(EnumerationKeyPath);
  UnpublishPort(DeviceName(Com));
  attempt();
  const std::vector<std::string> away = TakeTraceLines();
  lines.insert(lines.end(), away.begin(), away.end());
  EXPECT_EQ(
      away,
      TraceLines({"lost in DISPLAYDLL_SetContrast: WriteFile failed, error 21 (ERROR_NOT_READY); "
                  "\\\\.\\COM51 closed",
                  "attempt 1 failed: no present candidate",
                  "attempt 4 failed: \\\\.\\COM51 open failed, error 2 (ERROR_FILE_NOT_FOUND)",
                  "attempt 6 failed: Failed to query the KORVANE+ enumeration value (0x5), error "
                  "5 (ERROR_ACCESS_DENIED)",
                  "attempt 7 failed: no present candidate"}));

  Replug(Com);
  std::vector<DWORD> writes;
  LogDriverWrites(&writes);
  attempt();
  LogDriverWrites(nullptr);
  const Bytes restore = DrawnScreenRestore(true); // the failed SetContrast is the newest setting
  EXPECT_EQ(TakeReceived(Com), restore);
  const std::vector<std::string> back = TakeTraceLines();
  EXPECT_EQ(back,
            TraceLines({"back on \\\\.\\COM51 (instance 0001) after 8 attempts, 7000 ms lost; "
                        "restore " +
                        std::to_string(writes.size()) + " writes, " +
                        std::to_string(restore.size()) + " bytes"}));
  EXPECT_GT(writes.size(), 10u);
  Driver().Done();
  const std::vector<std::string> done = TakeTraceLines();
  EXPECT_EQ(done, TraceLines({"done, \\\\.\\COM51 closed"}));
  // As a debug-output viewer shows it.
  lines.insert(lines.end(), back.begin(), back.end());
  lines.insert(lines.end(), done.begin(), done.end());
  for (const std::string& line : lines)
    std::printf("[ trace    ] %s", line.c_str());
}

TEST_F(Recovery, WithAnIdTheTraceNamesTheMissingInstanceAndDoneTellsTheAttempts) {
  OpenAndDraw("4B2A");
  StartTraceCapture();
  LoseDisplay(5000);
  AdvanceTestClock(1000);
  Driver().SetContrast(100);
  Driver().Done();
  EXPECT_EQ(
      TakeTraceLines(),
      TraceLines({"lost in DISPLAYDLL_SetContrast: WriteFile failed, error 21 (ERROR_NOT_READY); "
                  "\\\\.\\COM51 closed",
                  "attempt 1 failed: instance 0001 is not a present candidate",
                  "done while the display was lost, after 2 failed attempts"}));
}

TEST_F(Recovery, AnHourAwayCostsTwoTraceLinesNotThousands) {
  OpenAndDraw("");
  StartTraceCapture();
  LoseDisplay(5000);
  // One call a second makes an attempt each time. A contrast, since a key poll while lost waits
  // out its paced read (20 ms of real time, over a minute for the hour); the key polls while
  // lost have their own tests (Reopen.APollingHostDoesNotSpinWhileTheDisplayIsGone).
  for (int second = 1; second < 3600; ++second) {
    AdvanceTestClock(1000);
    Driver().SetContrast(100);
  }
  Replug(Com);
  AdvanceTestClock(1000);
  Driver().ReadKey();
  const std::vector<std::string> lines = TakeTraceLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], TraceLines({"attempt 1 failed: no present candidate"})[0]);
  const std::string back = TracePrefix + std::string("back on \\\\.\\COM51 (instance 0001) after "
                                                     "3601 attempts, 3600000 ms lost;");
  EXPECT_EQ(lines[2].substr(0, back.size()), back);
}

TEST_F(Recovery, ADisplayThatStopsReadingIsNotLost) {
  OpenAndDraw("");
  Emulator("stall " + std::to_string(Com) + " on");
  DriverCalls before = CountDriverCalls();
  std::string line(200, 'w');
  // Until the line is full and a write times out: the driver says so in its trace. (A write
  // that merely took long on a loaded machine is no stall.)
  StartTraceCapture();
  bool stalled = false;
  for (int i = 0; i < 500 && !stalled; ++i) {
    WriteText(line.c_str());
    for (const std::string& traced : TakeTraceLines())
      stalled = stalled || traced.rfind(std::string(TracePrefix) + "stalled in ", 0) == 0;
  }
  ASSERT_TRUE(stalled) << "the line never filled up";
  Emulator("stall " + std::to_string(Com) + " off");
  Sleep(200);
  TakeReceived(Com);
  // The display is stalled, not lost: the port stays open and is tried once a second; the try
  // that goes through gives the display its screen back before the call's own text.
  Sleep(AttemptIntervalMs);
  WriteText("Z");
  const Bytes received = TakeReceived(Com);
  ASSERT_FALSE(received.empty());
  EXPECT_EQ(received.front(), 0xFE) << "the try";
  EXPECT_EQ(received.back(), 'Z');
  EXPECT_EQ(CountDriverCalls().Walks, before.Walks);
}

TEST_F(Recovery, AThousandLoseAndRecoverCyclesLeaveNothingOpen) {
  OpenAndDraw("");
  const std::string drawn = Screen(Com);
  UseTestClock(0);
  // The baseline is taken after one recovery: an attempt opens the port while it still holds the
  // registry keys, Init after closing them, so the port's handle value differs from Init's.
  Unplug(Com);
  Driver().SetPosition(5, 4);
  Replug(Com);
  AdvanceTestClock(1000);
  Driver().SetPosition(5, 4);
  int restored = TakeReceived(Com) == Concat({DrawnScreenRestore(), {0xFE, 0x47, 5, 4}});
  HandleProbe before = ProbeHandles();
  PrintProbe("after the first recovery:", before);
  for (int i = 2; i <= 1001; ++i) {
    // The display stays a second before each unplug: one lost sooner after its return is a
    // setback, looked for later and later
    // (Recovery.ADisplayLostOverAndOverRightAfterItCameBack...).
    AdvanceTestClock(1000);
    Unplug(Com);
    Driver().SetPosition(5, 4); // the write fails: lost
    Replug(Com);
    AdvanceTestClock(1000);
    Driver().SetPosition(5, 4); // back, the screen restored
    restored += TakeReceived(Com) == Concat({DrawnScreenRestore(), {0xFE, 0x47, 5, 4}});
    if (i % 100 == 1) {
      ASSERT_EQ(ProbeHandles(), before) << "after " << i << " cycles";
      EXPECT_EQ(Screen(Com), drawn);
    }
  }
  PrintProbe("after 1000 recoveries:", ProbeHandles());
  EXPECT_EQ(restored, 1001);
}

TEST_F(Recovery, WithTheRealClockTheScreenIsBackWithinAboutASecondOfTheReturn) {
  OpenAndDraw("");
  const std::string before = Screen(Com);
  Unplug(Com);
  Driver().SetContrast(100); // lost
  Driver().SetContrast(100); // the first attempt, at once
  Replug(Com);
  double ms = MillisecondsFor([&] {
    for (int i = 0; i < 300 && Screen(Com) != before; ++i) {
      EXPECT_EQ(Driver().ReadKey(), 0xFF00u);
      Sleep(10);
    }
  });
  EXPECT_EQ(Screen(Com), before);
  EXPECT_LT(ms, AttemptIntervalMs + BoundSlackMs);
}

} // namespace
