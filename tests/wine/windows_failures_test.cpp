// The failures that Windows gives when a USB serial display goes away, played by the test bed
// where Wine fails otherwise (tests/bed/driver_calls.h): a removed device fails reads as well
// as writes, with one of several error codes; a flush can fail after a good write; a stuck write
// can fail with ERROR_SEM_TIMEOUT while the display stays attached; and a removed port can stay
// listed while it no longer opens. For each: the loss is noticed at the first failing call, the
// port is closed at once, the display is found again and gets its screen back, no call is
// slower than its bound, no handle is left, and the trace tells what happened.
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "tests/bed/bed_test.h"
#include "tests/bed/driver_calls.h"
#include "tests/bed/elapsed.h"
#include "tests/bed/handle_probe.h"
#include "tests/bed/plugging.h"
#include "tests/bed/trace_capture.h"

namespace {

const int Com = 61;
const char DisplayId[] = "id=4B2A";
const char PortPath[] = "\\\\.\\COM61";
const uint8_t Rows[8] = {0x1F, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1F};
const DWORD LostAt = 10000;

// A host's screen, drawn from a cursor position on, so that the restore places every run of
// text where it was also on a display that kept its screen and its cursor.
void DrawScreen() {
  const DriverLibrary& api = Driver();
  api.SetPosition(1, 1);
  WriteText("KORVANE+ on Windows");
  api.CustomChar(1, Rows);
  api.SetBrightness(0xC0);
  api.SetContrast(90);
  api.SetBacklight(1);
  api.SetGPO(2, 1);
  api.SetFan(1, 200);
  api.SetPosition(1, 2);
  WriteText("keys: none");
  api.SetPosition(3, 3);
}

// What happens to the display around the failing call.
enum class Removal {
  StaysAttached,  // nothing: the call failed on a display that is still there
  PulledOut,      // before the call: the line dies and the port leaves the serial device map
  PulledOutAfter, // the same, right after the call (whose bytes reached the display)
  DeadButListed,  // before the call: the line dies, the port stays listed
};

struct Failure {
  FailingCall Call;
  DWORD Error;
  int Times; // negative: every call until the display is back
};

struct WindowsFailure {
  const char* Name;
  bool PollsKeys; // the host only polls keys; otherwise it sets the brightness it had set
  Removal Happens;
  std::vector<Failure> Failures;
  const char* Lost;    // the trace line of the loss, after "lost in DISPLAYDLL_..."
  const char* Attempt; // the line of the first failed attempt; null when none fails
};

const char* const NoCandidate = "attempt 1 failed: no present candidate";

const WindowsFailure Failures[] = {
    {"a read after the removal fails with 22",
     true,
     Removal::PulledOut,
     {{FailingCall::ReadFile, 22, -1}},
     "ReadFile failed, error 22 (ERROR_BAD_COMMAND)",
     NoCandidate},
    {"a read after the removal fails with 5",
     true,
     Removal::PulledOut,
     {{FailingCall::ReadFile, 5, -1}},
     "ReadFile failed, error 5 (ERROR_ACCESS_DENIED)",
     NoCandidate},
    {"a read after the removal fails with 31",
     true,
     Removal::PulledOut,
     {{FailingCall::ReadFile, 31, -1}},
     "ReadFile failed, error 31 (ERROR_GEN_FAILURE)",
     NoCandidate},
    {"a read after the removal fails with 995",
     true,
     Removal::PulledOut,
     {{FailingCall::ReadFile, 995, -1}},
     "ReadFile failed, error 995 (ERROR_OPERATION_ABORTED)",
     NoCandidate},
    {"a read after the removal fails with 1167",
     true,
     Removal::PulledOut,
     {{FailingCall::ReadFile, 1167, -1}},
     "ReadFile failed, error 1167 (ERROR_DEVICE_NOT_CONNECTED)",
     NoCandidate},
    {"a flush fails after a good write",
     false,
     Removal::PulledOutAfter,
     {{FailingCall::FlushFileBuffers, 1167, 1}},
     "FlushFileBuffers failed, error 1167 (ERROR_DEVICE_NOT_CONNECTED)",
     NoCandidate},
    {"a write fails with 121 once while the display stays attached",
     false,
     Removal::StaysAttached,
     {{FailingCall::WriteFile, 121, 1}},
     "WriteFile failed, error 121 (ERROR_SEM_TIMEOUT)",
     nullptr},
    {"the port stays listed and does not open, error 2",
     false,
     Removal::DeadButListed,
     {{FailingCall::WriteFile, 22, -1}, {FailingCall::CreateFile, 2, -1}},
     "WriteFile failed, error 22 (ERROR_BAD_COMMAND)",
     "attempt 1 failed: \\\\.\\COM61 open failed, error 2 (ERROR_FILE_NOT_FOUND)"},
    {"the port stays listed and does not open, error 5",
     false,
     Removal::DeadButListed,
     {{FailingCall::WriteFile, 22, -1}, {FailingCall::CreateFile, 5, -1}},
     "WriteFile failed, error 22 (ERROR_BAD_COMMAND)",
     "attempt 1 failed: \\\\.\\COM61 open failed, error 5 (ERROR_ACCESS_DENIED)"},
};

class WindowsFailures : public BedTest {
protected:
  void TearDown() override {
    StopFailing();
    LogDriverWrites(nullptr);
    UseRealClock();
    BedTest::TearDown();
  }
};

// The host's call of the row, timed against its bound.
double HostCall(const WindowsFailure& row) {
  return MillisecondsFor([&] {
    if (row.PollsKeys)
      EXPECT_EQ(Driver().ReadKey(), 0xFF00u);
    else
      Driver().SetBrightness(0xC0);
  });
}

TEST_F(WindowsFailures, EachIsNoticedAtOnceAndTheDisplayComesBackWithItsScreen) {
  const int AbsentAttempts = 3;
  // The first row runs once before the table, unmeasured: the test's own helpers and Wine make
  // some handles the first time a path runs, and keep them for the process.
  for (int pass = 0; pass < 2; ++pass)
    for (const WindowsFailure& row : Failures) {
      if (pass == 0 && &row != &Failures[0])
        continue;
      const bool measured = pass == 1;
      SCOPED_TRACE(std::string(row.Name) + (measured ? "" : ", before the table"));
      const bool removed = row.Happens != Removal::StaysAttached;
      AttachDisplay(L"0001", Com, DisplayId);
      const HandleProbe closed = ProbeHandles();
      ASSERT_EQ(InitDriver("").Ok, 1);
      DrawScreen();
      const std::string drawn = ScreenText(Com, "windows-failure-screen.txt");
      TakeReceived(Com);
      UseTestClock(LostAt);
      StartTraceCapture();

      // The failing call: the loss is noticed there, and the port is closed before it returns.
      if (row.Happens == Removal::PulledOut)
        Unplug(Com);
      if (row.Happens == Removal::DeadButListed)
        Emulator("unplug " + std::to_string(Com));
      for (const Failure& failure : row.Failures)
        FailDriverCalls(failure.Call, failure.Error, failure.Times);
      const double bound = row.PollsKeys ? ReadBoundMs : WriteBoundMs(3);
      EXPECT_LT(HostCall(row), bound + BoundSlackMs);
      EXPECT_EQ(FailedDriverCalls(row.Failures[0].Call), 1);
      const std::string entryPoint =
          row.PollsKeys ? "DISPLAYDLL_ReadKey" : "DISPLAYDLL_SetBrightness";
      EXPECT_EQ(TakeTraceLines(), TraceLines({"lost in " + entryPoint + ": " + row.Lost + "; " +
                                              PortPath + " closed"}));
      // The session keeps its claim on the display while it is lost (link/claim.h): the measure
      // while lost is the one taken just after the loss, with the port closed.
      EXPECT_EQ(PortsHeldOpen(), 0) << "the port was not closed at once";
      const HandleProbe lost = ProbeHandles();
      if (row.Happens == Removal::PulledOutAfter) {
        EXPECT_EQ(TakeReceived(Com), (Bytes{0xFE, 0x98, 0xC0})) << "the write was a good one";
        Unplug(Com);
      }

      // Away: an attempt at once, then one a second, none touching a handle; one trace line.
      DWORD away = 0;
      if (removed) {
        DriverCalls before = CountDriverCalls();
        for (int i = 0; i < AbsentAttempts; ++i) {
          if (i > 0) {
            AdvanceTestClock(1000);
            away += 1000;
          }
          EXPECT_LT(HostCall(row), BoundSlackMs);
        }
        DriverCalls after = CountDriverCalls();
        EXPECT_EQ(after.Walks - before.Walks, AbsentAttempts);
        EXPECT_EQ(after.HandleCalls, before.HandleCalls) << "a call on a handle while lost";
        EXPECT_EQ(TakeTraceLines(), TraceLines({row.Attempt}));
        if (measured) {
          EXPECT_EQ(ProbeHandles(), lost);
        }
        StopFailing();
        Replug(Com, DisplayId);
        AdvanceTestClock(1000);
        away += 1000;
      }

      // Back: the screen restored before the call's own bytes, and the same handles as before.
      std::vector<DWORD> writes;
      LogDriverWrites(&writes);
      EXPECT_LT(HostCall(row), BoundSlackMs);
      LogDriverWrites(nullptr);
      StopFailing();
      EXPECT_EQ(ScreenText(Com, "windows-failure-screen.txt"), drawn);
      // SetBrightness writes its own command after the restore.
      const size_t own = row.PollsKeys ? 0 : 1;
      const size_t restoreWrites = writes.size() > own ? writes.size() - own : 0;
      EXPECT_GT(restoreWrites, 5u) << "no restore";
      const DWORD restoreBytes =
          std::accumulate(writes.begin(), writes.begin() + restoreWrites, DWORD(0));
      const int attempts = removed ? AbsentAttempts + 1 : 1;
      EXPECT_EQ(TakeTraceLines(),
                TraceLines({std::string("back on ") + PortPath + " (instance 0001) after " +
                            std::to_string(attempts) + " attempts, " + std::to_string(away) +
                            " ms lost; restore " + std::to_string(restoreWrites) + " writes, " +
                            std::to_string(restoreBytes) + " bytes"}));
      // The port that the attempt opened sits above the registry lists it walked, so the measure
      // is taken once Done has closed it: anything the loss or the return left shows there.
      Driver().Done();
      if (measured) {
        EXPECT_EQ(ProbeHandles(), closed) << "a handle left by the loss or the return";
      }
      UseRealClock();
      ResetBed();
    }
}

} // namespace
