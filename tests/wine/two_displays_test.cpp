// A desk with two displays: two copies of the driver under two file names in one host process,
// each started with its own display's ID, or one of them with empty parameters; and two hosts in
// two processes. Through replugs of either display, in any order, a hub reset, a write that
// fails once while the display stays, and with the two swapped between the two USB sockets, each
// display shows only its own session's screen; the other copy sends it nothing but the ID query,
// and nothing at all while the copy that owns it holds its port (the bed refuses a second open of
// an open port, as Windows does). A claim ends with its session, also when its process is
// killed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/bed/bed_test.h"
#include "tests/bed/driver_calls.h"
#include "tests/bed/plugging.h"
#include "tests/bed/trace_capture.h"
#include "tests/wine/display_holder.h"
#include "tests/wine/second_copy.h"

namespace {

// The two USB sockets: each always gives its instance and COM number to whatever is in it.
const int SocketCom[2] = {71, 72};
const wchar_t* const SocketInstance[2] = {L"0001", L"0002"};

struct Desk {
  const char* Id;     // the session's Init parameter
  const char* Answer; // its display's answer to the ID query
  const char* Marker; // text that only its session writes
  uint8_t Brightness;
};
const Desk Desks[2] = {{"A1", "id=00A1", "AAAA desk one", 0x11},
                       {"B2", "id=00B2", "BBBB desk two", 0x22}};
// Desk one's host with empty parameters, its display answering the query all the same.
const Desk AnyDisplayDesk = {"", "id=00A1", "AAAA desk one", 0x11};

const Bytes IdQuery = {0xFE, 0x35};

const DriverLibrary& Copy(int desk) {
  return desk == 0 ? Driver() : SecondCopy();
}

bool Contains(const Bytes& bytes, const char* text) {
  return std::search(bytes.begin(), bytes.end(), text, text + std::strlen(text)) != bytes.end();
}

class TwoDisplays : public TwoCopies {
protected:
  void SetUp() override {
    TwoCopies::SetUp();
    for (int socket = 0; socket < 2; ++socket)
      InstallInstance(SocketInstance[socket], TestService, ComName(SocketCom[socket]));
  }

  void TearDown() override {
    EXPECT_TRUE(Faults.empty()) << Faults.size() << " faults, the first:\n" << FaultsSince(0);
    TwoCopies::TearDown();
  }

  // The display of `desk` goes into `socket`.
  void PlugIn(int desk, int socket) {
    Replug(SocketCom[socket], Setting[desk].Answer);
    SocketOf[desk] = socket;
  }

  void PullOut(int desk) {
    Unplug(SocketCom[SocketOf[desk]]);
    SocketOf[desk] = -1;
    Holding[desk] = false;
  }

  // One call of `desk`'s copy; then whatever the other desk's display received must be nothing
  // or one ID query, and what its own display received must not hold the other's text.
  template <typename Call> void OnCopy(int desk, Call call) {
    call(Copy(desk));
    const int other = 1 - desk;
    if (SocketOf[other] >= 0) {
      Bytes heard = TakeReceived(SocketCom[SocketOf[other]]);
      if (!heard.empty() && !(heard == IdQuery && !Holding[other]))
        Fault("desk " + std::to_string(other) + "'s display heard " +
              ::testing::PrintToString(heard) + " from desk " + std::to_string(desk) + "'s copy" +
              (Holding[other] ? ", held by its own" : "") +
              "; wanted nothing, or the ID query while its own copy did not hold it");
    }
    if (SocketOf[desk] >= 0) {
      Bytes own = TakeReceived(SocketCom[SocketOf[desk]]);
      if (Contains(own, Setting[other].Marker))
        Fault("desk " + std::to_string(desk) + "'s display got \"" + Setting[other].Marker + "\"");
      Received[desk].insert(Received[desk].end(), own.begin(), own.end());
      Holding[desk] = Holding[desk] || Contains(own, Setting[desk].Marker);
    }
  }

  void Fault(const std::string& what) { Faults.push_back(Now + ": " + what); }

  void Draw(int desk) {
    OnCopy(desk, [&](const DriverLibrary& api) {
      api.SetBrightness(Setting[desk].Brightness);
      api.SetPosition(1, static_cast<DWORD>(desk + 1));
      std::string text(Setting[desk].Marker);
      api.Write(&text[0]);
    });
  }

  // A call that changes nothing on the screen; it notices a dead port.
  void Touch(int desk) {
    OnCopy(desk, [&](const DriverLibrary& api) { api.SetBrightness(Setting[desk].Brightness); });
  }

  // One attempt interval later, each copy calls ReadKey: the one that is lost makes an attempt.
  void Round(int first) {
    AdvanceTestClock(1000);
    for (int desk : {first, 1 - first})
      OnCopy(desk, [](const DriverLibrary& api) { api.ReadKey(); });
  }

  // Both displays show their own session's screen; each desk in `back` got it anew.
  void ExpectScreens(const std::string& when, const int* back) {
    for (int desk = 0; desk < 2; ++desk) {
      if (SocketOf[desk] < 0) {
        Fault("desk " + std::to_string(desk) + "'s display is not plugged in, " + when);
        continue;
      }
      std::string shown = ScreenText(SocketCom[SocketOf[desk]], "two-displays-screen.txt");
      if (shown != Drawn[desk])
        Fault("desk " + std::to_string(desk) + "'s display, " + when + ", shows\n" + shown +
              "wanted\n" + Drawn[desk]);
      if ((back[0] == desk || back[1] == desk) && !Contains(Received[desk], Setting[desk].Marker))
        Fault("desk " + std::to_string(desk) + "'s display never got its screen, " + when);
      Received[desk].clear();
    }
  }

  // Plugs both displays into their own sockets, starts both copies and draws both screens. The
  // tests look at HasFatalFailure after it, not ASSERT_NO_FATAL_FAILURE, which starts a thread
  // of GoogleTest's under Wine as SCOPED_TRACE does (tests/bed/bed_test.h).
  void StartBoth() {
    for (int desk = 0; desk < 2; ++desk)
      PlugIn(desk, desk);
    for (int desk = 0; desk < 2; ++desk) {
      unsigned char ok = 0x5A;
      const char* text = Copy(desk).Init(0, 0, Setting[desk].Id, &ok);
      ASSERT_EQ(ok, 1) << "desk " << desk << ": " << (text ? text : "");
      Draw(desk);
      Drawn[desk] = ScreenText(SocketCom[desk], "two-displays-screen.txt");
    }
    const int both[2] = {0, 1};
    ExpectScreens("drawn", both);
  }

  // After a time that went wrong, both sessions start again with their displays in their own
  // sockets, so that the next time counts on its own.
  void StartAgainAfter(size_t faultsBefore) {
    if (Faults.size() == faultsBefore)
      return;
    const std::string when = Now;
    Now += ", starting again";
    for (int desk = 0; desk < 2; ++desk) {
      Copy(desk).Done();
      if (SocketOf[desk] >= 0)
        PullOut(desk);
    }
    StartBoth();
    Now = when;
  }

  // The next write of `desk`'s copy fails once, as a glitch on the line does; the display stays.
  void Glitch(int desk) {
    FailDriverCalls(FailingCall::WriteFile, ERROR_GEN_FAILURE, 1);
    Touch(desk);
    StopFailing();
    Holding[desk] = false;
  }

  // The faults seen since `from`, one per line, for a failure message.
  std::string FaultsSince(size_t from) const {
    std::string text;
    for (size_t i = from; i < Faults.size() && i < from + 6; ++i)
      text += Faults[i] + "\n";
    return text;
  }

  Desk Setting[2] = {Desks[0], Desks[1]};
  int SocketOf[2] = {-1, -1};
  bool Holding[2] = {false, false}; // the desk's copy has its display open
  Bytes Received[2];
  std::string Drawn[2];
  std::vector<std::string> Faults; // what went wrong, by step
  std::string Now = "start";       // the step, for the faults
};

TEST_F(TwoDisplays, EachDisplayShowsOnlyItsOwnSessionsScreen) {
  StartBoth();
  ASSERT_FALSE(HasFatalFailure()) << "both displays and both copies were to start";
  const DriverCalls start = CountDriverCalls();

  struct Step {
    const char* Name;
    int Out[2];   // the desks pulled out, -1 for none
    int In[2][2]; // {desk, socket} plugged in, in order, each followed by two rounds
  };
  const Step steps[] = {
      {"desk one replugged", {0, -1}, {{0, 0}, {-1, -1}}},
      {"desk two replugged", {1, -1}, {{1, 1}, {-1, -1}}},
      {"both out, desk two back first", {0, 1}, {{1, 1}, {0, 0}}},
      {"both out, swapped sockets", {0, 1}, {{0, 1}, {1, 0}}},
      {"both out, back in their own sockets, desk two first", {1, 0}, {{1, 1}, {0, 0}}},
      {"both out, swapped again, desk two first", {0, 1}, {{1, 0}, {0, 1}}},
  };
  for (const Step& step : steps) {
    Now = step.Name;
    for (int desk : step.Out) {
      if (desk < 0)
        continue;
      PullOut(desk);
      Touch(desk); // the write fails: lost
      Touch(desk); // the first attempt, at once: its display is not back
    }
    for (int i = 0; i < 2; ++i) {
      if (step.In[i][0] < 0)
        continue;
      PlugIn(step.In[i][0], step.In[i][1]);
      Round(step.In[i][0]);
      Round(1 - step.In[i][0]);
    }
    ExpectScreens(step.Name, step.Out);
  }
  EXPECT_GT(SharedPortOpensRefused(), 0) << "no copy ever tried the other's open port";
  std::printf("%ld port opens and %ld walks over %zu steps; %ld opens of a held port refused\n",
              CountDriverCalls().PortOpens - start.PortOpens,
              CountDriverCalls().Walks - start.Walks, sizeof steps / sizeof steps[0],
              SharedPortOpensRefused());
}

// Desk one's host with empty parameters, desk two's with an ID. Each row is played five times in
// a row on the same two sessions: what goes out, whose write fails once while its display stays,
// two rounds with `First` calling first, then what comes back, in order, each followed by two
// rounds.
class MixedDesk : public TwoDisplays {
protected:
  void SetUp() override {
    Setting[0] = AnyDisplayDesk;
    TwoDisplays::SetUp();
  }
  void TwoHostProcesses(const std::wstring& program);
};

TEST_F(MixedDesk, NoSessionTakesTheOthersDisplay) {
  StartBoth();
  ASSERT_FALSE(HasFatalFailure()) << "both displays and both copies were to start";
  struct Row {
    const char* Name;
    int Out[2];   // the desks pulled out, -1 for none
    int Glitch;   // the desk whose next write fails once, or -1
    int In[2][2]; // {desk, socket} plugged in, in order
    int First;    // the desk that calls first in each round
  };
  const Row rows[] = {
      {"hub reset, the ID display back first, the empty host calling first",
       {0, 1},
       -1,
       {{1, 1}, {0, 0}},
       0},
      {"hub reset, the ID display back first, the ID host calling first",
       {0, 1},
       -1,
       {{1, 1}, {0, 0}},
       1},
      {"the empty host's display away, the ID display's write fails once",
       {0, -1},
       1,
       {{0, 0}, {-1, -1}},
       0},
      {"the ID display away, the empty host's write fails once", {1, -1}, 0, {{1, 1}, {-1, -1}}, 1},
      {"both out, back in swapped sockets, the ID display first", {0, 1}, -1, {{1, 0}, {0, 1}}, 0},
      {"both out, back in swapped sockets, the empty host's display first",
       {0, 1},
       -1,
       {{0, 1}, {1, 0}},
       0},
      {"both out, back in their own sockets again", {1, 0}, -1, {{0, 0}, {1, 1}}, 1},
      {"the ID display replugged alone", {1, -1}, -1, {{1, 1}, {-1, -1}}, 0},
  };
  const int times = 5;
  for (const Row& row : rows) {
    int wrong = 0;
    size_t firstFault = Faults.size();
    for (int time = 1; time <= times; ++time) {
      Now = std::string(row.Name) + ", time " + std::to_string(time);
      const size_t before = Faults.size();
      for (int desk : row.Out) {
        if (desk < 0)
          continue;
        PullOut(desk);
        Touch(desk); // lost
        Touch(desk); // the first attempt, at once
      }
      if (row.Glitch >= 0)
        Glitch(row.Glitch);
      Round(row.First);
      Round(row.First);
      for (const auto& in : row.In) {
        if (in[0] < 0)
          continue;
        PlugIn(in[0], in[1]);
        Round(row.First);
        Round(row.First);
      }
      int back[2] = {row.Out[0], row.Out[1]};
      if (row.Glitch >= 0)
        back[1] = row.Glitch;
      ExpectScreens("at the end", back);
      wrong += Faults.size() > before;
      StartAgainAfter(before);
    }
    std::printf("%-86s wrong %d of %d\n", row.Name, wrong, times);
    EXPECT_EQ(wrong, 0) << row.Name << ", the first faults:\n" << FaultsSince(firstFault);
  }
  Faults.clear(); // told above, row by row
}

// The glitch race: the empty host's display is away and the ID display's write fails once; then
// the empty host calls every 250 ms of the clock and the ID host once every `Every` of those
// calls. Five times at each rate.
TEST_F(MixedDesk, AGlitchOfTheIdDisplayWhileTheOtherIsAwayAtEveryCallRate) {
  StartBoth();
  ASSERT_FALSE(HasFatalFailure()) << "both displays and both copies were to start";
  const int rates[] = {1, 2, 4, 8};
  const int times = 5;
  for (int every : rates) {
    int wrong = 0;
    size_t firstFault = Faults.size();
    for (int time = 1; time <= times; ++time) {
      Now = "the ID host calling once every " + std::to_string(every) + " calls, time " +
            std::to_string(time);
      const size_t before = Faults.size();
      PullOut(0);
      Touch(0);
      Touch(0);
      Glitch(1);
      for (int call = 1; call <= 12; ++call) {
        AdvanceTestClock(250);
        Touch(0);
        if (call % every == 0)
          Touch(1);
      }
      PlugIn(0, 0);
      Round(1);
      Round(0);
      const int both[2] = {0, 1};
      ExpectScreens("at the end", both);
      wrong += Faults.size() > before;
      StartAgainAfter(before);
    }
    std::printf("the ID host calling once every %d calls of the empty host: wrong %d of %d\n",
                every, wrong, times);
    EXPECT_EQ(wrong, 0) << "once every " << every << ", the first faults:\n"
                        << FaultsSince(firstFault);
  }
  Faults.clear(); // told above, rate by rate
}

// Random losses: each sequence pulls displays out, glitches them, resets the hub and puts them
// back in free sockets, with calls of either host in between, and ends with both displays in.
TEST_F(MixedDesk, RandomLosses) {
  StartBoth();
  ASSERT_FALSE(HasFatalFailure()) << "both displays and both copies were to start";
  std::mt19937 random(18);
  const int sequences = 40;
  int wrong = 0;
  size_t firstWrong = 0;
  for (int sequence = 1; sequence <= sequences; ++sequence) {
    const size_t before = Faults.size();
    std::string steps;
    for (int event = 0; event < 5; ++event) {
      const int desk = static_cast<int>(random() % 2);
      switch (random() % 5) {
      case 0:
      case 1:
        if (SocketOf[desk] >= 0) {
          PullOut(desk);
          steps += " out" + std::to_string(desk);
        } else {
          const int socket =
              SocketOf[1 - desk] >= 0 ? 1 - SocketOf[1 - desk] : static_cast<int>(random() % 2);
          PlugIn(desk, socket);
          steps += " in" + std::to_string(desk) + "@" + std::to_string(socket);
        }
        break;
      case 2:
        if (SocketOf[desk] >= 0) {
          Glitch(desk);
          steps += " glitch" + std::to_string(desk);
        }
        break;
      default: {
        for (int d = 0; d < 2; ++d) {
          if (SocketOf[d] >= 0)
            PullOut(d);
        }
        const int first = static_cast<int>(random() % 2);
        const int swap = static_cast<int>(random() % 2);
        PlugIn(first, first ^ swap);
        Touch(static_cast<int>(random() % 2));
        PlugIn(1 - first, 1 - (first ^ swap));
        steps += " hub-reset(" + std::to_string(first) + " first" + (swap ? ", swapped)" : ")");
      }
      }
      Now = "sequence " + std::to_string(sequence) + ":" + steps;
      for (int calls = static_cast<int>(random() % 4); calls > 0; --calls) {
        AdvanceTestClock(static_cast<DWORD>(200 + random() % 1000));
        Touch(static_cast<int>(random() % 2));
      }
    }
    for (int desk = 0; desk < 2; ++desk) {
      if (SocketOf[desk] < 0)
        PlugIn(desk, SocketOf[1 - desk] == 0 ? 1 : 0);
    }
    // A read on a dead port does not fail under Wine: a call that writes notices the loss.
    Touch(0);
    Touch(1);
    for (int round = 0; round < 3; ++round)
      Round(round % 2);
    const int none[2] = {-1, -1};
    ExpectScreens("at the end", none);
    if (Faults.size() > before && wrong++ == 0)
      firstWrong = before;
    StartAgainAfter(before);
  }
  std::printf("random loss sequences: wrong %d of %d\n", wrong, sequences);
  EXPECT_EQ(wrong, 0) << "the first faults:\n" << FaultsSince(firstWrong);
  Faults.clear(); // told above
}

// Two hosts in two processes: desk two's host with its ID in a process of its own (the test
// program `program`, this one or that of the other width), desk one's with empty parameters
// here. A hub reset brings the ID display back first: this host passes it over, and the other
// process gets it back. Both come back swapped, then in their own sockets: each host gets its
// own. Then the other process is killed while it holds its display: its claim ends with it, and
// this host, its own display away, may take the other.
void MixedDesk::TwoHostProcesses(const std::wstring& program) {
  for (int desk = 0; desk < 2; ++desk)
    PlugIn(desk, desk);
  DisplayHolder other(Setting[1].Id, Setting[1].Marker, program);
  ASSERT_TRUE(other.Started()) << "the other host's Init failed";
  unsigned char ok = 0x5A;
  const char* text = Driver().Init(0, 0, Setting[0].Id, &ok);
  ASSERT_EQ(ok, 1) << (text ? text : "");
  const int y = SocketCom[1];
  WriteText(Setting[0].Marker);
  TakeReceived(y);

  Unplug(SocketCom[0]);
  Unplug(y);
  Driver().SetBrightness(Setting[0].Brightness); // lost
  Replug(y, Setting[1].Answer);
  for (int round = 0; round < 3; ++round) {
    AdvanceTestClock(1000);
    Driver().SetBrightness(Setting[0].Brightness);
  }
  // The other host looks once a second on the real clock.
  std::string shownOnY;
  for (int wait = 0; wait < 60 && shownOnY.find(Setting[1].Marker) == std::string::npos; ++wait) {
    Sleep(100);
    shownOnY = ScreenText(y, "two-processes-screen.txt");
  }
  Bytes heard = TakeReceived(y);
  EXPECT_FALSE(Contains(heard, Setting[0].Marker))
      << "the ID display got this host's screen after the hub reset: "
      << std::string(heard.begin(), heard.end());
  EXPECT_NE(shownOnY.find(Setting[1].Marker), std::string::npos)
      << "the other host never got its display back; it shows\n"
      << shownOnY;

  // Both displays out and back with the sockets swapped, then in their own sockets again, the
  // ID display first each time: each host gets its own display back, wherever it is.
  bool plugged[2] = {false, true}; // this host's display is still away
  for (const int idSocket : {0, 1}) {
    const int idCom = SocketCom[idSocket], ownCom = SocketCom[1 - idSocket];
    const std::string where = idSocket == 0 ? "swapped" : "back in their own sockets";
    for (int socket = 0; socket < 2; ++socket) {
      if (plugged[socket])
        Unplug(SocketCom[socket]);
      plugged[socket] = true;
    }
    Driver().SetBrightness(Setting[0].Brightness); // lost
    Replug(idCom, Setting[1].Answer);
    Replug(ownCom, Setting[0].Answer);
    Bytes own;
    for (int round = 0; round < 3; ++round) {
      AdvanceTestClock(1000);
      Driver().SetBrightness(Setting[0].Brightness);
      Bytes more = TakeReceived(ownCom);
      own.insert(own.end(), more.begin(), more.end());
    }
    std::string shown;
    for (int wait = 0; wait < 60 && shown.find(Setting[1].Marker) == std::string::npos; ++wait) {
      Sleep(100);
      shown = ScreenText(idCom, "two-processes-screen.txt");
    }
    heard = TakeReceived(idCom);
    EXPECT_FALSE(Contains(heard, Setting[0].Marker))
        << where
        << ": the ID display got this host's screen: " << std::string(heard.begin(), heard.end());
    EXPECT_NE(shown.find(Setting[1].Marker), std::string::npos)
        << where << ": the other host never got its display back; it shows\n"
        << shown;
    EXPECT_TRUE(Contains(own, Setting[0].Marker))
        << where
        << ": this host's display did not get its screen back: " << ::testing::PrintToString(own);
  }
  Unplug(SocketCom[0]);
  Driver().SetBrightness(Setting[0].Brightness); // lost

  other.Kill();
  TakeReceived(y);
  AdvanceTestClock(1000);
  Driver().SetBrightness(Setting[0].Brightness);
  heard = TakeReceived(y);
  EXPECT_TRUE(Contains(heard, Setting[0].Marker))
      << "after the other host was killed, its display was not free: this host sent it "
      << ::testing::PrintToString(heard);
  Driver().Done();
}

TEST_F(MixedDesk, TwoProcessesAndOneOfThemKilled) {
  TwoHostProcesses(L"");
}

// The same desk with a 32-bit and a 64-bit host: the other process is the test program of the
// other width, so that each host's claims are seen across the WOW64 boundary (named objects are
// shared between 32-bit and 64-bit processes; the claims' registry reads go through the view of
// each width).
TEST_F(MixedDesk, TwoProcessesOfTheTwoWidthsAndOneOfThemKilled) {
  if (!On64BitWindows())
    GTEST_SKIP() << "32-bit Windows runs no 64-bit host: this desk is proven on 64-bit Windows, "
                    "in the x64 and wow64 settings";
  const std::wstring program = OtherWidthProgram();
  ASSERT_FALSE(program.empty())
      << "the test program of the other width is not beside this one's build (build/windows and "
         "build/windows64 of the default build)";
  TwoHostProcesses(program);
}

// Where no claim can be made (CreateMutexW fails, as it may where named objects are refused),
// each session works as it would alone: both start, and each display that is replugged on its
// own gets its own screen back.
TEST_F(MixedDesk, WithoutClaimsEachSessionStillWorksAlone) {
  FailDriverCalls(FailingCall::CreateMutex, ERROR_ACCESS_DENIED, -1);
  StartTraceCapture();
  StartBoth();
  ASSERT_FALSE(HasFatalFailure()) << "both displays and both copies were to start";
  const std::vector<std::string> lines = TakeTraceLines();
  const std::string told = TraceLines({"claim of the instance not made, error 5 "
                                       "(ERROR_ACCESS_DENIED); the session goes on without it"})[0];
  EXPECT_NE(std::find(lines.begin(), lines.end(), told), lines.end())
      << "desk one's trace: " << ::testing::PrintToString(lines) << "\nwanted the line " << told;
  for (int desk : {0, 1, 0}) {
    Now = "desk " + std::to_string(desk) + " replugged, no claim";
    PullOut(desk);
    Touch(desk);
    Touch(desk);
    PlugIn(desk, desk);
    Round(desk);
    Round(1 - desk);
    const int back[2] = {desk, -1};
    ExpectScreens("at the end", back);
  }
  EXPECT_GT(FailedDriverCalls(FailingCall::CreateMutex), 0) << "no claim was ever tried";
  StopFailing();
}

// Init's own walk passes over another session's display: one that the other copy is waiting to
// get back after a write failed once on it (the display stays, its port is closed). The first
// instance holds the other copy's display; this copy's Init with empty parameters must take the
// second one, and the first display hears nothing from it but the ID query.
TEST_F(TwoDisplays, InitWithoutAnIdPassesOverAnotherSessionsDisplay) {
  struct Row {
    const char* Name;
    const char* OtherParameters; // the other copy's Init parameters
  };
  const Row rows[] = {{"the other copy with an ID", "A1"}, {"the other copy without an ID", ""}};
  for (const Row& row : rows) {
    Now = row.Name;
    for (int desk = 0; desk < 2; ++desk)
      PlugIn(desk, desk);
    Setting[0].Id = row.OtherParameters;
    Setting[1].Id = "";
    unsigned char ok = 0x5A;
    Copy(0).Init(0, 0, Setting[0].Id, &ok);
    ASSERT_EQ(ok, 1) << row.Name;
    Draw(0);
    Glitch(0); // desk one's copy is lost, waiting for its display
    TakeReceived(SocketCom[0]);
    const char* text = Copy(1).Init(0, 0, "", &ok);
    EXPECT_EQ(ok, 1) << row.Name << ": " << (text ? text : "");
    Draw(1); // checks that desk one's display heard nothing but the ID query
    EXPECT_TRUE(Contains(Received[1], Setting[1].Marker))
        << row.Name << ": the second display never got this copy's text";
    AdvanceTestClock(1000);
    Touch(0);
    EXPECT_TRUE(Contains(Received[0], Setting[0].Marker))
        << row.Name << ": the other copy did not get its display back";
    for (int desk = 0; desk < 2; ++desk) {
      Copy(desk).Done();
      PullOut(desk);
      Received[desk].clear();
    }
  }
}

// A session without an ID that lost its display and finds only another session's display (lost
// too, its port closed) says in its attempt line why it passes it over: the instance that the
// other session claims, the ID that the display answered and that the other session claims, or
// that the display gave no answer (while a session with an ID lives, it may be that session's).
// (The trace is captured from the first copy, desk one's.)
TEST_F(TwoDisplays, AnAttemptThatFindsOnlyAnotherSessionsDisplaySaysWhose) {
  struct Row {
    const char* Name;
    const char* OtherParameters; // the other copy's Init parameters
    bool Silent;                 // the other display stops answering once its copy lost it
    const char* Reason;          // the attempt line's reason
  };
  const Row rows[] = {
      {"the other copy with an ID", "B2", false,
       "\\\\.\\COM72 answered 0xB2, another session's display"},
      {"the other copy with an ID, its display silent", "B2", true,
       "\\\\.\\COM72 did not answer the ID query"},
      {"the other copy without an ID", "", false, "instance 0002 is another session's display"}};
  for (const Row& row : rows) {
    Now = row.Name;
    for (int desk = 0; desk < 2; ++desk)
      PlugIn(desk, desk);
    Setting[0].Id = "";
    Setting[1].Id = row.OtherParameters;
    for (int desk = 0; desk < 2; ++desk) {
      unsigned char ok = 0x5A;
      const char* text = Copy(desk).Init(0, 0, Setting[desk].Id, &ok);
      ASSERT_EQ(ok, 1) << row.Name << ", desk " << desk << ": " << (text ? text : "");
      Draw(desk);
    }
    Glitch(1); // desk two's copy is lost, waiting for its display, its port closed
    if (row.Silent)
      Emulator("answer " + std::to_string(SocketCom[1]) + " silent");
    StartTraceCapture();
    PullOut(0);
    Touch(0); // desk one's copy is lost, its display gone
    Round(0); // desk one's copy makes its attempt first
    const std::vector<std::string> lines = TakeTraceLines();
    const std::string wanted = TraceLines({std::string("attempt 1 failed: ") + row.Reason})[0];
    EXPECT_NE(std::find(lines.begin(), lines.end(), wanted), lines.end())
        << row.Name << ": " << ::testing::PrintToString(lines) << "\nwanted the line " << wanted;
    for (int desk = 0; desk < 2; ++desk) {
      Copy(desk).Done();
      if (SocketOf[desk] >= 0)
        PullOut(desk);
      Received[desk].clear();
    }
  }
}

} // namespace
