// Init/Done cycles, successful and failing, leave no handle and no registry key open. The measure
// (handle_probe.h) would see a single leaked handle per cycle as a thousand slots.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/bed/bed_test.h"
#include "tests/bed/driver_calls.h"
#include "tests/bed/plugging.h"
#include "tests/bed/handle_probe.h"
#include "tests/wine/init_failures.h"

namespace {

const int DisplayCom = 41;
const int Cycles = 1000;

class Leaks : public BedTest {
protected:
  // Runs `cycles` failing Init/Done cycles of `failure`; returns how many gave its text.
  static int RunFailingCycles(const InitFailure& failure, int cycles) {
    failure.Arrange();
    int failed = 0;
    for (int i = 0; i < cycles; ++i) {
      InitResult result = InitDriver(failure.Parameters);
      failed += result.Ok == 0 && result.Text && std::string(result.Text) == failure.Text;
      Driver().Done();
    }
    failure.Restore();
    ResetBed();
    return failed;
  }
};

TEST_F(Leaks, TheMeasureSeesASingleLeakedHandleOrKey) {
  HandleProbe before = ProbeHandles();
  // Left open while a handle below it is closed again, as a leak inside Init would be.
  HANDLE transient = CreateEventW(NULL, FALSE, FALSE, NULL);
  HANDLE leakedEvent = CreateEventW(NULL, FALSE, FALSE, NULL);
  CloseHandle(transient);
  HandleProbe withEvent = ProbeHandles();
  HKEY leakedKey = NULL;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE", 0, KEY_QUERY_VALUE, &leakedKey),
            ERROR_SUCCESS);
  HandleProbe withBoth = ProbeHandles();
  CloseHandle(leakedEvent);
  RegCloseKey(leakedKey);
  EXPECT_EQ(withEvent.Events[0], before.Events[0]); // one fresh handle alone would miss it
  EXPECT_GT(withEvent.Events[ProbeEvents - 1], before.Events[ProbeEvents - 1]);
  EXPECT_GT(withBoth.Events[ProbeEvents - 1], withEvent.Events[ProbeEvents - 1]);
  EXPECT_GT(withBoth.Key, withEvent.Key);
  EXPECT_EQ(ProbeHandles(), before);
}

TEST_F(Leaks, AThousandSuccessfulCyclesLeaveNothingOpen) {
  AttachDisplay(L"0001", DisplayCom);
  for (int i = 0; i < 5; ++i) { // whatever Wine sets up on first use stays
    InitDriver("");
    Driver().Done();
  }
  HandleProbe before = ProbeHandles();
  PrintProbe("before 1000 successful cycles:", before);
  int opened = 0;
  for (int i = 1; i <= Cycles; ++i) {
    opened += InitDriver("").Ok == 1;
    Driver().Done();
    if (i % 100 == 0) {
      ASSERT_EQ(ProbeHandles(), before) << "after " << i << " cycles";
    }
  }
  PrintProbe("after 1000 successful cycles:", ProbeHandles());
  EXPECT_EQ(opened, Cycles);
}

// The failures of the shared table but those whose probe waits out a drain: those take over a
// second a call, and ProbingCyclesOnARealLineLeaveNothingOpen covers their path.
std::vector<const InitFailure*> QuickFailures() {
  std::vector<const InitFailure*> quick;
  for (const InitFailure& failure : InitFailures()) {
    if (!failure.Slow)
      quick.push_back(&failure);
  }
  return quick;
}

TEST_F(Leaks, AThousandFailingCyclesLeaveNothingOpen) {
  const std::vector<const InitFailure*> failures = QuickFailures();
  const int kinds = static_cast<int>(failures.size());
  for (const InitFailure* failure : failures)
    RunFailingCycles(*failure, 2);
  HandleProbe before = ProbeHandles();
  PrintProbe("before 1000 failing cycles:", before);
  int failed = 0, cycles = 0;
  for (int k = 0; k < kinds; ++k) {
    // No SCOPED_TRACE here: GoogleTest opens handles of its own on its first traces.
    const InitFailure& failure = *failures[static_cast<size_t>(k)];
    int share = Cycles / kinds + (k < Cycles % kinds ? 1 : 0);
    cycles += share;
    failed += RunFailingCycles(failure, share);
    EXPECT_EQ(ProbeHandles(), before) << failure.Name;
  }
  PrintProbe("after 1000 failing cycles:", ProbeHandles());
  EXPECT_EQ(failed, cycles) << "every cycle failed with its own text";
}

TEST_F(Leaks, ASecondInitClosesThePortOfTheFirstAlsoWhenItFails) {
  const std::vector<const InitFailure*> failures = QuickFailures();
  // Each round: the display on DisplayCom opened, then a second Init, which succeeds (on the
  // same display) or fails in one of the ways of the table. After it, the first port is closed
  // whether or not Done follows: nothing more reaches the display, and no slot stays taken.
  auto round = [&](const InitFailure* failure) {
    AttachDisplay(L"0009", DisplayCom);
    EXPECT_EQ(InitDriver("").Ok, 1);
    if (failure) {
      ResetRegistry();
      failure->Arrange();
      EXPECT_EQ(InitDriver(failure->Parameters).Ok, 0) << failure->Name;
      char text[] = "Hello";
      Driver().Write(text);
      EXPECT_EQ(TakeReceived(DisplayCom), Bytes{}) << failure->Name;
      failure->Restore();
    } else {
      EXPECT_EQ(InitDriver("").Ok, 1);
    }
    ResetBed();
  };
  round(nullptr);
  for (const InitFailure* failure : failures)
    round(failure);
  HandleProbe before = ProbeHandles();
  round(nullptr);
  EXPECT_EQ(ProbeHandles(), before) << "a second Init that succeeds";
  for (const InitFailure* failure : failures) {
    round(failure);
    EXPECT_EQ(ProbeHandles(), before) << "a second Init that fails: " << failure->Name;
  }
}

TEST_F(Leaks, AfterDoneNoCallReachesAHandleThatGotTheClosedPortsValue) {
  // Wine gives a new handle the lowest free slot: Done frees the port's, the slots below it
  // that are free are filled, and the file created then gets the port's. Every later call must
  // leave that file alone.
  AttachDisplay(L"0001", DisplayCom);
  CountDriverCalls(); // the forwarding functions in place, so that the port's handle is seen
  ASSERT_EQ(InitDriver("").Ok, 1);
  HANDLE port = LastPortOpened();
  ASSERT_NE(port, nullptr) << "the port's handle";
  Driver().Done();
  std::vector<HANDLE> below;
  while (below.size() < 64) {
    HANDLE filler = CreateEventW(NULL, FALSE, FALSE, NULL);
    if (filler == port) {
      CloseHandle(filler);
      break;
    }
    below.push_back(filler);
  }

  std::wstring path = BedWindowsPath("after-done.bin");
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                            FILE_FLAG_DELETE_ON_CLOSE, NULL);
  for (HANDLE filler : below)
    CloseHandle(filler);
  ASSERT_EQ(file, port) << "the file got the slot that the port had";
  DWORD count = 0;
  ASSERT_TRUE(WriteFile(file, "1", 1, &count, NULL)); // a byte for a stray read to find
  SetFilePointer(file, 0, NULL, FILE_BEGIN);

  const uint8_t rows[8] = {};
  char text[] = "Hello";
  const DriverLibrary& api = Driver();
  api.Write(text);
  api.SetPosition(1, 1);
  api.SetBrightness(1);
  api.SetContrast(1);
  api.SetBacklight(1);
  api.SetBacklight(0);
  api.CustomChar(1, rows);
  api.SetGPO(1, 1);
  api.SetFan(1, 1);
  EXPECT_EQ(api.ReadKey(), 0xFF00u);
  EXPECT_EQ(SetFilePointer(file, 0, NULL, FILE_CURRENT), 0u) << "something read or wrote it";
  EXPECT_EQ(GetFileSize(file, NULL), 1u);
  api.Done(); // a second Done must not close it either
  EXPECT_NE(WriteFile(file, "2", 1, &count, NULL), 0) << "the file was closed";
  CloseHandle(file);
  EXPECT_EQ(TakeReceived(DisplayCom), Bytes{});
}

TEST_F(Leaks, ProbingCyclesOnARealLineLeaveNothingOpen) {
  // The probe's drain waits for its timeout on a quiet line, so a few cycles must do: each
  // leaked handle would still show as one slot.
  AttachDisplay(L"0001", DisplayCom, "id=0042");
  InitDriver("42");
  Driver().Done();
  HandleProbe before = ProbeHandles();
  for (const char* parameters : {"42", "43", "42"}) {
    InitResult result = InitDriver(parameters);
    EXPECT_EQ(result.Ok, std::string(parameters) == "42" ? 1 : 0) << parameters;
    Driver().Done();
  }
  EXPECT_EQ(ProbeHandles(), before);
}

// The claims on the display (a named object per claimed instance or ID, and the share of the ID
// sessions) are closed by Done and moved, not copied, by losses and returns: sessions with and
// without an ID that lose their display a hundred times each, once on a line that glitches, and
// end with Done, leave nothing open.
TEST_F(Leaks, ClaimsAcrossLossesAndReturnsLeaveNothingOpen) {
  AttachDisplay(L"0001", DisplayCom, "id=0042");
  UseTestClock(50000);
  InitDriver("42");
  Driver().Done();
  HandleProbe before = ProbeHandles();
  for (const char* parameters : {"42", ""}) {
    ASSERT_EQ(InitDriver(parameters).Ok, 1) << parameters;
    int back = 0;
    for (int loss = 0; loss < 100; ++loss) {
      if (loss % 10 == 9) {
        FailDriverCalls(FailingCall::WriteFile, ERROR_GEN_FAILURE, 1);
      } else {
        Unplug(DisplayCom);
        Driver().SetContrast(0x40); // lost
        Replug(DisplayCom, "id=0042");
      }
      Driver().SetContrast(0x40); // lost, or the first attempt: back
      AdvanceTestClock(1000);
      Driver().SetContrast(0x41);
      back += !TakeReceived(DisplayCom).empty();
    }
    StopFailing();
    EXPECT_EQ(back, 100) << parameters;
    Driver().Done();
    EXPECT_EQ(ProbeHandles(), before) << "after the losses of Init \"" << parameters << "\"";
  }
  UseRealClock();
}

} // namespace
