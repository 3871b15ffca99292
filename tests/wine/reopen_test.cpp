// Which display an attempt gives the screen to, once the session's display went away: with an ID
// only the display that answers with it, asked before anything else is sent, wherever Windows
// lists it now; with or without an ID the instance that the session had first, passing over a
// port that another program holds. And a host that polls keys while the display is gone.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/bed/bed_test.h"
#include "tests/bed/driver_calls.h"
#include "tests/bed/elapsed.h"
#include "tests/bed/plugging.h"

namespace {

const int Com = 61;
const int OtherCom = 62;
const int ThirdCom = 63;
const char SessionId[] = "12A";
const char SessionAnswer[] = "id=012A";
const char OtherAnswer[] = "id=0042";
const Bytes IdQuery = {0xFE, 0x35};

void Write(const char* text) {
  std::string copy(text);
  Driver().Write(&copy[0]);
}

Bytes Text(const char* text) {
  return Bytes(text, text + std::strlen(text));
}

std::string Screen(int com) {
  return ScreenText(com, "reopen-screen.txt");
}

// A small screen, with the cursor left after the text.
void Draw() {
  Driver().SetBrightness(0x40);
  Driver().SetPosition(2, 2);
  Write("session");
}

// Received by a display that gets the screen back: with an ID, the ID query first.
void ExpectScreenBack(int com, bool asked, const std::string& drawn) {
  Bytes received = TakeReceived(com);
  if (asked) {
    ASSERT_GE(received.size(), IdQuery.size()) << "COM" << com;
    EXPECT_EQ(Bytes(received.begin(), received.begin() + IdQuery.size()), IdQuery) << "COM" << com;
  }
  EXPECT_GT(received.size(), asked ? IdQuery.size() : 0) << "COM" << com << " got no restore";
  EXPECT_EQ(Screen(com), drawn) << "COM" << com;
}

class Reopen : public BedTest {
protected:
  void TearDown() override {
    UseRealClock();
    BedTest::TearDown();
  }

  // Opens instance 0001 on COM`Com`, draws and loses the display (its first attempt made, the
  // clock standing at 5000 from then on).
  void OpenDrawAndLose(const char* parameters, const std::string& answer) {
    AttachDisplay(L"0001", Com, answer);
    InitResult opened = InitDriver(parameters);
    ASSERT_EQ(opened.Ok, 1) << (opened.Text ? opened.Text : "");
    Draw();
    Drawn = Screen(Com);
    TakeReceived(Com);
    UseTestClock(5000);
    Unplug(Com);
    Driver().SetBrightness(0x40); // the write fails: lost (the screen stays the same)
    Driver().SetBrightness(0x40); // the first attempt, at once: nothing there yet
  }

  std::string Drawn;

  // Opens a display, loses it and makes its first attempt, the clock standing still from then on:
  // no attempt comes due.
  void LoseWithNoAttemptDue() {
    AttachDisplay(L"0001", Com);
    ASSERT_EQ(InitDriver("").Ok, 1);
    UseTestClock(5000);
    Unplug(Com);
    Driver().SetContrast(100); // lost
    Driver().SetContrast(100); // the first attempt
  }

  // The next attempt, made by a ReadKey a whole interval later.
  void Attempt() {
    AdvanceTestClock(1000);
    Driver().ReadKey();
  }
};

struct Stranger {
  const char* Name;
  void (*Appear)(); // the display answering 0x42 appears on the session's COM number
};

const Stranger Strangers[] = {
    {"another instance given the session's COM number",
     [] {
       InstallInstance(L"0002", TestService, ComName(Com));
       Replug(Com, OtherAnswer);
     }},
    {"the same instance key", [] { Replug(Com, OtherAnswer); }},
};

TEST_F(Reopen, WithAnIdAnotherDisplayOnTheSessionsComNumberHearsOnlyTheIdQuery) {
  for (const Stranger& stranger : Strangers) {
    BED_CASE(stranger.Name);
    OpenDrawAndLose(SessionId, SessionAnswer);
    stranger.Appear();
    Attempt();
    EXPECT_EQ(TakeReceived(Com), IdQuery) << "the 0x42 display, at the first attempt";
    Driver().ReadKey();
    Driver().SetBrightness(0x40);
    EXPECT_EQ(TakeReceived(Com), Bytes{}) << "the 0x42 display, after calls";

    // The session's display comes back in another USB socket: another instance, another port.
    AttachDisplay(L"0003", OtherCom, SessionAnswer);
    Attempt();
    EXPECT_EQ(TakeReceived(Com), IdQuery) << "the 0x42 display, at the second attempt";
    ExpectScreenBack(OtherCom, true, Drawn); // the 0x12A display in the other socket
    Driver().SetBrightness(0x40);
    EXPECT_EQ(TakeReceived(OtherCom), (Bytes{0xFE, 0x98, 0x40}));
    EXPECT_EQ(TakeReceived(Com), Bytes{});

    // That instance is the session's now: at its next return it is asked first, and the 0x42
    // display, listed before it, hears nothing.
    Unplug(OtherCom);
    Driver().SetBrightness(0x40); // lost again; no attempt is due within the second
    Replug(OtherCom, SessionAnswer);
    Attempt();
    EXPECT_EQ(TakeReceived(Com), Bytes{}) << "the 0x42 display, at the third attempt";
    ExpectScreenBack(OtherCom, true, Drawn);
    ResetBed();
  }
}

TEST_F(Reopen, AnAttemptAsksEachPortOnceAndOnlyForItsId) {
  // Two strangers listed around the session's instance, and one on its COM number: one query
  // each per attempt, about 31 ms each at most, and no restore.
  OpenDrawAndLose(SessionId, SessionAnswer);
  InstallInstance(L"0002", TestService, ComName(Com));
  Replug(Com, OtherAnswer);
  AttachDisplay(L"0000", OtherCom, "silent");
  AttachDisplay(L"0004", ThirdCom, "id=0043");
  for (int attempt = 1; attempt <= 2; ++attempt) {
    BED_CASE("attempt " + std::to_string(attempt));
    DriverCalls before = CountDriverCalls();
    AdvanceTestClock(1000);
    double ms = MillisecondsFor([] { Driver().SetContrast(100); });
    DriverCalls after = CountDriverCalls();
    EXPECT_EQ(after.Walks - before.Walks, 1);
    EXPECT_EQ(after.PortOpens - before.PortOpens, 3) << "one open for each port";
    for (int com : {Com, OtherCom, ThirdCom})
      EXPECT_EQ(TakeReceived(com), IdQuery) << "COM" << com;
    EXPECT_LT(ms, 3 * 31 + BoundSlackMs);
  }
}

TEST_F(Reopen, TheSessionsDisplayComesBackFirstAndAHeldPortIsPassedOver) {
  // Another KORVANE+ is plugged after Init and listed before the session's display X; with
  // `held` another program holds its port. With and without an ID, X gets its screen back.
  for (const char* parameters : {"", SessionId}) {
    for (bool held : {true, false}) {
      BED_CASE(std::string("parameters \"") + parameters + (held ? "\", held" : "\", free"));
      OpenDrawAndLose(parameters, SessionAnswer);
      AttachDisplay(L"0000", OtherCom, SessionAnswer); // even a display with the same ID
      if (held)
        Emulator("lock " + std::to_string(OtherCom));
      Replug(Com, SessionAnswer);
      Attempt();
      ExpectScreenBack(Com, *parameters != '\0', Drawn); // X
      EXPECT_EQ(TakeReceived(OtherCom), Bytes{}) << "the display listed first";
      if (held)
        Emulator("unlock " + std::to_string(OtherCom));
      Write("Z");
      EXPECT_EQ(TakeReceived(Com), Text("Z"));
      EXPECT_EQ(TakeReceived(OtherCom), Bytes{});
      ResetBed();
    }
  }
}

TEST_F(Reopen, TheWalkOfTheOtherDisplaysPassesOverAHeldPortListedBeforeTheRightOne) {
  // The session's display X comes back in another USB socket (instance 0003), while the
  // session's own instance is gone or held: the attempt's walk of the other displays meets a
  // port that another program holds (instance 0000, listed first), passes it over and gives X
  // its screen.
  const struct {
    const char* Name;
    bool OwnHeld; // the session's own instance is back, its port held; else it stays away
  } owns[] = {{"the session's instance gone", false}, {"the session's port held", true}};
  for (const char* parameters : {"", SessionId}) {
    for (const auto& own : owns) {
      BED_CASE(std::string("parameters \"") + parameters + "\", " + own.Name);
      OpenDrawAndLose(parameters, SessionAnswer);
      if (own.OwnHeld) {
        Replug(Com, SessionAnswer);
        Emulator("lock " + std::to_string(Com));
      }
      AttachDisplay(L"0000", OtherCom, SessionAnswer);
      Emulator("lock " + std::to_string(OtherCom));
      AttachDisplay(L"0003", ThirdCom, SessionAnswer);
      Attempt();
      ExpectScreenBack(ThirdCom, *parameters != '\0', Drawn); // X
      for (int com : {OtherCom, Com}) {
        if (com == Com && !own.OwnHeld)
          continue;
        Emulator("unlock " + std::to_string(com));
        EXPECT_EQ(TakeReceived(com), Bytes{}) << "COM" << com << ", held";
      }
      Write("Z");
      EXPECT_EQ(TakeReceived(ThirdCom), Text("Z"));
      ResetBed();
    }
  }
}

TEST_F(Reopen, KeysPressedBeforeTheAttemptAreNotTakenForTheAnswer) {
  // The display came back and a key was pressed on it before the driver looked: the key byte
  // waits in the line, ahead of the answer to the ID query.
  OpenDrawAndLose(SessionId, SessionAnswer);
  Replug(Com, SessionAnswer);
  SendFromDisplay(Com, Text("U"));
  Sleep(50);
  Attempt();
  ExpectScreenBack(Com, true, Drawn);
}

TEST_F(Reopen, AHeldSessionPortDoesNotKeepTheScreenFromTheNextCandidate) {
  // Without an ID any KORVANE+ may take the screen: when the session's own port cannot be
  // opened, the next present one gets it.
  OpenDrawAndLose("", "silent");
  Replug(Com, "silent");
  Emulator("lock " + std::to_string(Com));
  AttachDisplay(L"0002", OtherCom, "silent");
  Attempt();
  ExpectScreenBack(OtherCom, false, Drawn);
  Emulator("unlock " + std::to_string(Com));
  EXPECT_EQ(TakeReceived(Com), Bytes{});
}

// Process CPU time (user and kernel) so far, in milliseconds.
double ProcessCpuMs() {
  FILETIME created, exited, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  auto ms = [](const FILETIME& t) {
    return ((static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 10000.0;
  };
  return ms(kernel) + ms(user);
}

TEST_F(Reopen, APollingHostDoesNotSpinWhileTheDisplayIsGone) {
  // The real clock: attempts come once a second, and every ReadKey between them takes as long
  // as a key read that finds nothing (ReadBoundMs, 20 ms), as it does while the display is
  // there. As for the attached read (Commands.ReadKeyPassesBytesOnAndReportsNoKey), the
  // quickest call is held to it: noise only makes some calls slower, and a wait of 30 ms fails
  // the upper bound.
  AttachDisplay(L"0001", Com);
  ASSERT_EQ(InitDriver("").Ok, 1);
  Draw();
  Unplug(Com);
  Driver().SetContrast(100); // lost

  DriverCalls before = CountDriverCalls();
  const double cpuBefore = ProcessCpuMs();
  long calls = 0;
  double quickest = 1e9;
  const double wallMs = MillisecondsFor([&] {
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < 3000) {
      quickest =
          std::min(quickest, MillisecondsFor([] { EXPECT_EQ(Driver().ReadKey(), 0xFF00u); }));
      ++calls;
    }
  });
  const double cpuMs = ProcessCpuMs() - cpuBefore;
  DriverCalls after = CountDriverCalls();
  const double share = cpuMs / wallMs;
  const double perCall = wallMs / calls;
  std::printf("ReadKey while lost: %ld calls in %.0f ms (%.1f ms each, the quickest %.1f ms), "
              "%.0f ms of CPU: %.1f%% of a core; %ld attempts\n",
              calls, wallMs, perCall, quickest, cpuMs, share * 100, after.Walks - before.Walks);
  EXPECT_LT(share, 0.10) << cpuMs << " ms of CPU in " << wallMs << " ms";
  EXPECT_GE(perCall, 18.0) << "a ReadKey while lost, wanted about 20 ms";
  EXPECT_LT(perCall, 20.0 + BoundSlackMs);
  EXPECT_GE(quickest, ReadBoundMs - 5)
      << "the quickest ReadKey while lost, wanted " << ReadBoundMs << " ms";
  EXPECT_LT(quickest, ReadBoundMs + 5)
      << "the quickest ReadKey while lost, wanted " << ReadBoundMs << " ms";
  EXPECT_EQ(after.HandleCalls, before.HandleCalls) << "a call on a handle while lost";
  EXPECT_LE(after.Walks - before.Walks, 4) << "attempts in 3 s";
}

TEST_F(Reopen, WhileOneThreadPollsKeysLostTheOtherCallsReturnAtOnce) {
  // The paced ReadKey waits without the session lock: a drawing thread is not held up by it.
  LoseWithNoAttemptDue();
  std::atomic<bool> stop(false);
  std::atomic<long> keyReads(0);
  std::thread poller([&] {
    while (!stop) {
      Driver().ReadKey();
      ++keyReads;
    }
  });
  while (keyReads < 2)
    Sleep(1);
  long drawCalls = 0;
  const long readsBefore = keyReads;
  const double ms = MillisecondsFor([&] {
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < 1000) {
      Driver().SetPosition(1, 1);
      ++drawCalls;
    }
  });
  const long reads = keyReads - readsBefore;
  stop = true;
  poller.join();
  std::printf("in %.0f ms: %ld ReadKey calls on one thread, %ld SetPosition calls on another\n", ms,
              reads, drawCalls);
  // Paced at 20 ms a read; a drawing call that waited for each paced read would come 50 times a
  // second.
  EXPECT_LE(reads, ms / 20 * 1.5 + 5) << "ReadKey calls while lost";
  EXPECT_GE(drawCalls, 500) << "SetPosition calls in " << ms << " ms";

  Driver().Done(); // closed: ReadKey returns at once again
  const int closedCalls = 100;
  const double closedMs = MillisecondsFor([] {
    for (int i = 0; i < closedCalls; ++i)
      EXPECT_EQ(Driver().ReadKey(), 0xFF00u);
  });
  EXPECT_LT(closedMs, closedCalls * 20 / 4) << closedCalls << " ReadKey calls, closed";
}

// The pace of a ReadKey while lost is a wait of its own, made without the session lock, whatever
// the load: each paced read's Sleep asks, on another thread, for a call that needs the session
// and sees it go through rather than wait (tests/bed/driver_calls.h), so that no drawing call of
// another thread can be held up by it. Counted, not timed.
TEST_F(Reopen, ALostKeyReadPacesWithoutTheSessionLock) {
  LoseWithNoAttemptDue();
  const int reads = 20;
  std::vector<DriverSleep> sleeps;
  LogDriverSleeps(&sleeps, true);
  for (int i = 0; i < reads; ++i)
    EXPECT_EQ(Driver().ReadKey(), 0xFF00u);
  LogDriverSleeps(nullptr);
  ASSERT_EQ(sleeps.size(), static_cast<size_t>(reads)) << "a paced wait for each read";
  int held = 0;
  for (const DriverSleep& sleep : sleeps) {
    EXPECT_EQ(sleep.Ms, ReadBoundMs) << "the pace of a key read that finds nothing";
    held += sleep.LockHeld;
  }
  EXPECT_EQ(held, 0) << "paced reads that held the session lock";
}

} // namespace
