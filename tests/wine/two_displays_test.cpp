// A desk with two displays: two copies of the driver under two file names in one host process,
// each started with its own display's ID. Through replugs of either display, in any order, and
// with the two swapped between the two USB sockets, each display shows only its own session's
// screen; the other copy sends it nothing but the ID query, and nothing at all while the copy
// that owns it holds its port (the bed refuses a second open of an open port, as Windows does).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "tests/bed/bed_test.h"
#include "tests/bed/driver_calls.h"
#include "tests/bed/plugging.h"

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

const Bytes IdQuery = {0xFE, 0x35};

const DriverLibrary& SecondCopy() {
  static DriverLibrary api = {};
  if (!api.Module) {
    wchar_t built[MAX_PATH];
    GetModuleFileNameW(Driver().Module, built, MAX_PATH);
    const std::wstring copy = BedWindowsPath("KORVANE-desk-two.dll");
    if (!CopyFileW(built, copy.c_str(), FALSE) || !LoadDriverLibrary(api, copy.c_str()))
      std::exit(2);
    RedirectDriverCalls(api.Module);
  }
  return api;
}

const DriverLibrary& Copy(int desk) {
  return desk == 0 ? Driver() : SecondCopy();
}

bool Contains(const Bytes& bytes, const char* text) {
  return std::search(bytes.begin(), bytes.end(), text, text + std::strlen(text)) != bytes.end();
}

class TwoDisplays : public BedTest {
protected:
  void SetUp() override {
    BedTest::SetUp();
    SecondCopy().Done();
    RefuseSharedPortOpens(true);
    UseTestClock(10000);
    for (int socket = 0; socket < 2; ++socket)
      InstallInstance(SocketInstance[socket], TestService, ComName(SocketCom[socket]));
  }

  void TearDown() override {
    SecondCopy().Done();
    RefuseSharedPortOpens(false);
    UseRealClock();
    BedTest::TearDown();
  }

  // The display of `desk` goes into `socket`.
  void PlugIn(int desk, int socket) {
    Replug(SocketCom[socket], Desks[desk].Answer);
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
      EXPECT_TRUE(heard.empty() || (heard == IdQuery && !Holding[other]))
          << "desk " << other << "'s display heard " << ::testing::PrintToString(heard)
          << " from desk " << desk << "'s copy" << (Holding[other] ? ", held by its own" : "");
    }
    if (SocketOf[desk] >= 0) {
      Bytes own = TakeReceived(SocketCom[SocketOf[desk]]);
      EXPECT_FALSE(Contains(own, Desks[other].Marker)) << "desk " << desk << "'s display";
      Received[desk].insert(Received[desk].end(), own.begin(), own.end());
      Holding[desk] = Holding[desk] || Contains(own, Desks[desk].Marker);
    }
  }

  void Draw(int desk) {
    OnCopy(desk, [&](const DriverLibrary& api) {
      api.SetBrightness(Desks[desk].Brightness);
      api.SetPosition(1, static_cast<DWORD>(desk + 1));
      std::string text(Desks[desk].Marker);
      api.Write(&text[0]);
    });
  }

  // A call that changes nothing on the screen; it notices a dead port.
  void Touch(int desk) {
    OnCopy(desk, [&](const DriverLibrary& api) { api.SetBrightness(Desks[desk].Brightness); });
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
      ASSERT_GE(SocketOf[desk], 0);
      EXPECT_EQ(ScreenText(SocketCom[SocketOf[desk]], "two-displays-screen.txt"), Drawn[desk])
          << "desk " << desk << "'s display, " << when;
      if (back[0] == desk || back[1] == desk) {
        EXPECT_TRUE(Contains(Received[desk], Desks[desk].Marker))
            << "desk " << desk << "'s display never got its screen, " << when;
      }
      Received[desk].clear();
    }
  }

  int SocketOf[2] = {-1, -1};
  bool Holding[2] = {false, false}; // the desk's copy has its display open
  Bytes Received[2];
  std::string Drawn[2];
};

TEST_F(TwoDisplays, EachDisplayShowsOnlyItsOwnSessionsScreen) {
  for (int desk = 0; desk < 2; ++desk)
    PlugIn(desk, desk);
  for (int desk = 0; desk < 2; ++desk) {
    unsigned char ok = 0x5A;
    const char* text = Copy(desk).Init(0, 0, Desks[desk].Id, &ok);
    ASSERT_EQ(ok, 1) << "desk " << desk << ": " << (text ? text : "");
    Draw(desk);
    Drawn[desk] = ScreenText(SocketCom[desk], "two-displays-screen.txt");
  }
  const int both[2] = {0, 1};
  ExpectScreens("drawn", both);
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
    SCOPED_TRACE(step.Name);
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

} // namespace
