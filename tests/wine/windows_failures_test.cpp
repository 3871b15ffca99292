// The failures that Windows gives when a USB serial display goes away, played by the test bed
// where Wine fails otherwise (tests/bed/driver_calls.h): a removed device fails reads as well
// as writes, with one of several error codes; a flush can fail after a good write; a stuck write
// can fail with ERROR_SEM_TIMEOUT while the display stays attached; and a removed port can stay
// listed while it no longer opens. For each: the loss is noticed at the first failing call, the
// port is closed at once, the display is found again and gets its screen back, no call is
// slower than its bound, no handle is left, and the trace tells what happened.
//
// Two more behaviours of Windows that Wine does not show: a USB serial port that refuses to open
// again (error 5) for a moment after it was closed, and a debug-output viewer that runs but does
// not take lines, so that each OutputDebugStringW waits for it. Each test prints what the calls
// cost (lines that start with "[ figure ]").
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <numeric>
#include <regex>
#include <string>
#include <vector>

#include "link/serial_port.h"

#include "tests/bed/bed_test.h"
#include "tests/bed/driver_calls.h"
#include "tests/bed/elapsed.h"
#include "tests/bed/handle_probe.h"
#include "tests/bed/plugging.h"
#include "tests/bed/trace_capture.h"
#include "tests/wine/failure_texts.h"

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
    RefuseReopensFor(0);
    StallTraceOutput(0);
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
      BED_CASE(std::string(row.Name) + (measured ? "" : ", before the table"));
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
          // A port that refuses with 5 right after the driver closed it is tried again for a
          // moment: the first attempt may take that long.
          const bool refused = row.Failures.back().Call == FailingCall::CreateFile &&
                               row.Failures.back().Error == ERROR_ACCESS_DENIED;
          EXPECT_LT(HostCall(row), (i == 0 && refused ? ReopenGraceMs : 0) + BoundSlackMs);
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
      const std::string counted =
          std::to_string(attempts) + (attempts == 1 ? " attempt" : " attempts");
      EXPECT_EQ(TakeTraceLines(),
                TraceLines({std::string("back on ") + PortPath + " (instance 0001) after " +
                            counted + ", " + std::to_string(away) + " ms lost; restore " +
                            std::to_string(restoreWrites) + " writes, " +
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

namespace {

// ---- Each failed call inside a probe, a query or a claim, told with its code ----
// Where a call fails inside an outcome of its own (a probe's answer, a claim), the trace tells
// the code of the call that stopped it, and only where the line has a place for it: a probe's
// open and query write, a reopen's query write, a claim; a failed read of an answer is no answer,
// and a flush that fails after the whole query leaves the answer to decide.

struct FailedCall {
  const char* Name;
  const char* Parameters;
  std::vector<Failure> Failures;
  // The failures start after Init, whose lines are then left out: the first call loses the
  // display, the second one's attempt meets the rest.
  bool AfterInit;
  int InitOk;
  std::vector<std::string> Lines; // the trace, the line of the Done after them last
};

const char* const IdInitLine = "init parameters \"4B2A\", id 0x4B2A";
const char* const CandidateLine = "candidate 0001 COM61 \\\\.\\COM61: candidate";
const char* const OpenLine = "open \\\\.\\COM61 (instance 0001)";
const char* const LossLine = "lost in DISPLAYDLL_SetBrightness: WriteFile failed, error 31 "
                             "(ERROR_GEN_FAILURE); \\\\.\\COM61 closed";
const std::string IdNotFoundLine = std::string("failed: ") + failure_texts::IdNotFound;

const FailedCall FailedCalls[] = {
    {"the probe's query write fails",
     "4B2A",
     {{FailingCall::WriteFile, 31, 1}},
     false,
     0,
     {IdInitLine, CandidateLine, "probe \\\\.\\COM61: query not sent, error 31 (ERROR_GEN_FAILURE)",
      IdNotFoundLine, "done, no port was open"}},
    {"the probe's flush fails after the whole query",
     "4B2A",
     {{FailingCall::FlushFileBuffers, 1167, 1}},
     false,
     1,
     {IdInitLine, CandidateLine, "probe \\\\.\\COM61: answered 0x4B2A", OpenLine,
      "done, \\\\.\\COM61 closed"}},
    {"the probe's reads fail",
     "4B2A",
     {{FailingCall::ReadFile, 995, -1}},
     false,
     0,
     {IdInitLine, CandidateLine, "probe \\\\.\\COM61: no answer (0 of 2 bytes)", IdNotFoundLine,
      "done, no port was open"}},
    {"the claim of the ID is refused",
     "4B2A",
     {{FailingCall::CreateMutex, ERROR_ACCESS_DENIED, -1}},
     false,
     1,
     {IdInitLine,
      "claim of the ID not made, error 5 (ERROR_ACCESS_DENIED); the session goes on without it",
      CandidateLine, "probe \\\\.\\COM61: answered 0x4B2A", OpenLine, "done, \\\\.\\COM61 closed"}},
    {"the claim of the instance is refused",
     "",
     {{FailingCall::CreateMutex, ERROR_NOT_READY, -1}},
     false,
     1,
     {"init parameters \"\", any display", CandidateLine,
      "claim of the instance not made, error 21 (ERROR_NOT_READY); the session goes on without "
      "it",
      OpenLine, "done, \\\\.\\COM61 closed"}},
    {"the reopen's query write fails",
     "4B2A",
     {{FailingCall::WriteFile, 31, 2}},
     true,
     1,
     {LossLine,
      "attempt 1 failed: \\\\.\\COM61 did not answer the ID query, error 31 (ERROR_GEN_FAILURE)",
      "done while the display was lost, after 1 failed attempt"}},
    {"the reopen's read of the answer fails",
     "4B2A",
     {{FailingCall::WriteFile, 31, 1}, {FailingCall::ReadFile, 995, 1}},
     true,
     1,
     {LossLine, "attempt 1 failed: \\\\.\\COM61 did not answer the ID query",
      "done while the display was lost, after 1 failed attempt"}},
};

TEST_F(WindowsFailures, EachFailedCallInAProbeAQueryOrAClaimIsToldWithItsCode) {
  for (const FailedCall& row : FailedCalls) {
    BED_CASE(row.Name);
    AttachDisplay(L"0001", Com, DisplayId);
    UseTestClock(LostAt);
    StartTraceCapture();
    auto fail = [&] {
      for (const Failure& failure : row.Failures)
        FailDriverCalls(failure.Call, failure.Error, failure.Times);
    };
    if (!row.AfterInit)
      fail();
    const InitResult init = InitDriver(row.Parameters);
    EXPECT_EQ(init.Ok, row.InitOk) << (init.Text ? init.Text : "");
    if (row.AfterInit) {
      TakeTraceLines();
      fail();
      Driver().SetBrightness(0xC0); // lost
      Driver().SetBrightness(0xC0); // its first attempt
    }
    EXPECT_GT(FailedDriverCalls(), 0) << "no call was made to fail";
    StopFailing();
    Driver().Done();
    EXPECT_EQ(TakeTraceLines(), TraceLines(row.Lines));
    UseRealClock();
    ResetBed();
  }
}

} // namespace

namespace {

// ---- A port that refuses to open again for a moment after it was closed ----

const DWORD RefusedForMs = 200; // a short while, well within the driver's grace (ReopenGraceMs)

void Figure(const std::string& what, double ms) {
  std::printf("[ figure ] %s: %.1f ms\n", what.c_str(), ms);
}

// How the driver comes to close the display's port and open it again at once.
enum class Reopen {
  Init,         // Init again while the port is open (it closes it first)
  FirstInit,    // Init with an ID: its probe's port is the session's, so nothing is reopened
  DoneThenInit, // the host ends the driver and starts it again
  LostWrite,    // a write fails (121) while the display stays attached; the next call reopens
};

struct RefusedReopen {
  const char* Name;
  const char* FirstInit; // the Init before, or null
  Reopen How;
  const char* Parameters;         // of the Init that reopens
  std::vector<std::string> Trace; // what that Init, or the loss and the return, trace
};

const char* const AnyDisplayLines[] = {"init parameters \"\", any display",
                                       "candidate 0001 COM61 \\\\.\\COM61: candidate",
                                       "open \\\\.\\COM61 (instance 0001)"};
std::vector<std::string> AnyDisplayInit() {
  return {std::begin(AnyDisplayLines), std::end(AnyDisplayLines)};
}
std::vector<std::string> IdInit() {
  return {"init parameters \"4B2A\", id 0x4B2A", "candidate 0001 COM61 \\\\.\\COM61: candidate",
          "probe \\\\.\\COM61: answered 0x4B2A", "open \\\\.\\COM61 (instance 0001)"};
}
const std::vector<std::string> LossAndReturn = {
    "lost in DISPLAYDLL_SetBrightness: WriteFile failed, error 121 (ERROR_SEM_TIMEOUT); "
    "\\\\.\\COM61 closed",
    "back on \\\\.\\COM61 (instance 0001) after 1 attempt, 0 ms lost; restore 1 writes, 3 bytes"};

const RefusedReopen RefusedReopens[] = {
    {"Init with an ID keeps the port that answered: nothing to reopen", nullptr, Reopen::FirstInit,
     "4B2A", IdInit()},
    {"Init again while the port is open", "", Reopen::Init, "", AnyDisplayInit()},
    {"Init with an ID again while the port is open: the probe opens it", "4B2A", Reopen::Init,
     "4B2A", IdInit()},
    {"Done, then Init at once", "", Reopen::DoneThenInit, "", AnyDisplayInit()},
    {"a write fails while the display stays attached; the next call's attempt opens it", "",
     Reopen::LostWrite, nullptr, LossAndReturn},
    {"the same with an ID: the attempt opens it and asks for its ID", "4B2A", Reopen::LostWrite,
     nullptr, LossAndReturn},
};

TEST_F(WindowsFailures, APortThatRefusesAReopenForAMomentIsOpenedAllTheSame) {
  for (const RefusedReopen& row : RefusedReopens) {
    BED_CASE(row.Name);
    AttachDisplay(L"0001", Com, DisplayId);
    if (row.FirstInit) {
      ASSERT_EQ(InitDriver(row.FirstInit).Ok, 1);
    }
    UseTestClock(LostAt);
    StartTraceCapture();
    const LONG refusedBefore = ReopensRefused();
    RefuseReopensFor(RefusedForMs);
    double ms = 0;
    if (row.How == Reopen::LostWrite) {
      FailDriverCalls(FailingCall::WriteFile, 121, 1);
      Driver().SetBrightness(0xC0); // lost: the port is closed
      ms = MillisecondsFor([] { Driver().SetBrightness(0xC0); });
    } else {
      if (row.How == Reopen::DoneThenInit)
        Driver().Done();
      ms = MillisecondsFor([&] {
        InitResult init = InitDriver(row.Parameters);
        EXPECT_EQ(init.Ok, 1) << (init.Text ? init.Text : "");
      });
    }
    Figure(std::string(row.Name) + ", the reopen refused for " + std::to_string(RefusedForMs) +
               " ms",
           ms);
    if (row.How == Reopen::FirstInit)
      EXPECT_EQ(ReopensRefused(), refusedBefore) << "a port was reopened";
    else
      EXPECT_GT(ReopensRefused(), refusedBefore) << "the play refused no open";
    std::vector<std::string> lines = TakeTraceLines();
    if (row.How == Reopen::DoneThenInit && !lines.empty())
      lines.erase(lines.begin()); // Done's own line
    EXPECT_EQ(lines, TraceLines(row.Trace));
    TakeReceived(Com);
    WriteText("open");
    const Bytes received = TakeReceived(Com);
    EXPECT_EQ(std::string(received.begin(), received.end()), "open")
        << "the display is not open after the reopen";
    RefuseReopensFor(0);
    StopFailing();
    UseRealClock();
    ResetBed();
  }
}

// How a refused open is met: tried again only for a port that this driver closed less than
// ReopenGraceMs ago, and for no longer than that; any other refusal costs one open, as before.
struct RefusedOpen {
  const char* Name;
  bool ClosedByTheDriver; // the driver had the port open and closed it
  DWORD SinceCloseMs;     // test clock time between that close and the open
  DWORD Error;            // what every open of the port gives
  LONG Opens;             // opens that the Init makes
};

const RefusedOpen RefusedOpens[] = {
    {"a port that another program holds", false, 0, 5, 1},
    {"a port that this driver closed more than ReopenGraceMs ago", true, ReopenGraceMs, 5, 1},
    {"a port that this driver has just closed and that keeps refusing", true, 0, 5,
     1 + ReopenRetries},
    {"a port that this driver has just closed and that is gone (error 2)", true, 0, 2, 1},
};

TEST_F(WindowsFailures, ARefusedOpenIsTriedAgainOnlyBrieflyAndOnlyAfterTheDriversOwnClose) {
  UseTestClock(LostAt);
  for (const RefusedOpen& row : RefusedOpens) {
    BED_CASE(row.Name);
    AdvanceTestClock(2 * ReopenGraceMs); // whatever an earlier row closed, it was long ago
    AttachDisplay(L"0001", Com);
    if (row.ClosedByTheDriver) {
      ASSERT_EQ(InitDriver("").Ok, 1);
      Driver().Done();
      AdvanceTestClock(row.SinceCloseMs);
    }
    FailDriverCalls(FailingCall::CreateFile, row.Error, -1);
    const LONG opensBefore = CountDriverCalls().PortOpens;
    InitResult init;
    const double ms = MillisecondsFor([&] { init = InitDriver(""); });
    Figure(row.Name, ms);
    EXPECT_EQ(init.Ok, 0);
    EXPECT_STREQ(init.Text, "KORVANE COM port cannot be opened, is another program using it?");
    EXPECT_EQ(CountDriverCalls().PortOpens - opensBefore, row.Opens);
    EXPECT_LT(ms, (row.Opens > 1 ? ReopenGraceMs : 0) + BoundSlackMs);
    StopFailing();
    ResetBed();
  }
}

// ---- A debug-output viewer that runs but does not take lines ----

const DWORD ViewerStallMs = 2500; // longer than the driver's idea of a stalled viewer (1 s)

// A call on a thread of its own, timed.
struct TimedCall {
  std::function<void()> Call;
  double Ms = 0;
  HANDLE Thread = NULL;

  static DWORD WINAPI Run(void* p) {
    TimedCall* c = static_cast<TimedCall*>(p);
    c->Ms = MillisecondsFor(c->Call);
    return 0;
  }
  void Start() { Thread = CreateThread(NULL, 0, Run, this, 0, NULL); }
  void Finish() {
    WaitForSingleObject(Thread, INFINITE);
    CloseHandle(Thread);
  }
};

// Waits until one of the driver's lines is stuck in the viewer; false after 10 s.
bool ALineIsStuck() {
  for (int i = 0; i < 1000; ++i) {
    if (TraceOutputsWaiting() > 0)
      return true;
    Sleep(10);
  }
  return false;
}

// The time lost in a "back" line, which the real clock decides, as N.
std::vector<std::string> TimeLostAsN(std::vector<std::string> lines) {
  for (std::string& line : lines)
    line = std::regex_replace(line, std::regex("[0-9]+ ms lost"), "N ms lost");
  return lines;
}

struct StalledViewer {
  const char* Name;
  std::function<void()> Before;    // before the viewer stalls
  std::function<void()> HostCall;  // the call whose first line is stuck in the viewer
  std::function<void()> OtherCall; // another thread's call while that line is stuck
  double OtherBoundMs;
  std::vector<std::string> Lines; // every line, in order, the line of the Done after them last
};

const StalledViewer StalledViewers[] = {
    {"Init's lines",
     [] { AttachDisplay(L"0001", Com); },
     [] { EXPECT_EQ(InitDriver("").Ok, 1); },
     [] { Driver().SetBrightness(0x80); },
     WriteBoundMs(3),
     {AnyDisplayLines[0], AnyDisplayLines[1], AnyDisplayLines[2], "done, \\\\.\\COM61 closed"}},
    {"a loss's line",
     [] {
       AttachDisplay(L"0001", Com);
       ASSERT_EQ(InitDriver("").Ok, 1);
       FailDriverCalls(FailingCall::WriteFile, 31, 1);
     },
     [] { Driver().SetBrightness(0xC0); },
     [] { EXPECT_EQ(Driver().ReadKey(), 0xFF00u); }, // finds the display again
     ReadBoundMs,
     {"lost in DISPLAYDLL_SetBrightness: WriteFile failed, error 31 (ERROR_GEN_FAILURE); "
      "\\\\.\\COM61 closed",
      "back on \\\\.\\COM61 (instance 0001) after 1 attempt, N ms lost; restore 1 writes, 3 "
      "bytes",
      "done, \\\\.\\COM61 closed"}},
};

TEST_F(WindowsFailures, AStalledViewerHoldsUpNoOtherCallAndEachCallAtMostOnce) {
  for (const StalledViewer& row : StalledViewers) {
    BED_CASE(row.Name);
    row.Before();
    StartTraceCapture();
    StallTraceOutput(ViewerStallMs);
    TimedCall host;
    host.Call = row.HostCall;
    host.Start();
    const bool stuck = ALineIsStuck();
    EXPECT_TRUE(stuck) << "no line reached the viewer";
    const double otherMs = MillisecondsFor(row.OtherCall);
    host.Finish();
    StopFailing();
    Figure(std::string(row.Name) + ", the host's call, each line stuck " +
               std::to_string(ViewerStallMs) + " ms",
           host.Ms);
    Figure(std::string(row.Name) + ", another thread's call meanwhile", otherMs);
    EXPECT_LT(host.Ms, ViewerStallMs + BoundSlackMs) << "the call waited for more than one line";
    EXPECT_LT(otherMs, row.OtherBoundMs + BoundSlackMs) << "it waited for the stuck line";
    // The viewer takes lines again: every line comes, in order, at the next line made.
    StallTraceOutput(0);
    Driver().Done();
    EXPECT_EQ(TimeLostAsN(TakeTraceLines()), TraceLines(row.Lines));
    ResetBed();
  }
}

// An Init on a machine with many installed displays: with a viewer that takes lines, each comes,
// in order; with a stalled one, Init waits for it once, and the queue keeps the lines that fit.
const int FirstUnpluggedCom = 100;

std::vector<std::string> ManyInstancesInit(int unplugged) {
  std::vector<std::string> lines = {"init parameters \"\", any display"};
  for (int i = 0; i < unplugged; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "%04d", i);
    lines.push_back(std::string("candidate ") + name + " COM" +
                    std::to_string(FirstUnpluggedCom + i) +
                    ": passed over: its port is not in the serial device map (unplugged)");
  }
  lines.push_back("candidate 9999 COM61 \\\\.\\COM61: candidate");
  lines.push_back("open \\\\.\\COM61 (instance 9999)");
  return TraceLines(lines);
}

void InstallUnplugged(int from, int to) {
  for (int i = from; i < to; ++i) {
    wchar_t name[8];
    std::swprintf(name, 8, L"%04d", i);
    InstallInstance(name, TestService, ComName(FirstUnpluggedCom + i));
  }
}

TEST_F(WindowsFailures, EveryLineOfALongInitComesInOrderAndAStalledViewerCostsItOneWait) {
  const int Fitting = 150, Overflowing = 220; // lines of 98 characters: 167 fit in the queue
  InstallUnplugged(0, Fitting);
  AttachDisplay(L"9999", Com);
  StartTraceCapture();
  ASSERT_EQ(InitDriver("").Ok, 1);
  EXPECT_EQ(TakeTraceLines(), ManyInstancesInit(Fitting));

  InstallUnplugged(Fitting, Overflowing);
  const std::vector<std::string> all = ManyInstancesInit(Overflowing);
  StallTraceOutput(ViewerStallMs);
  const double ms = MillisecondsFor([] {
    InitResult init = InitWithinBound("", ViewerStallMs, [] { StallTraceOutput(0); });
    EXPECT_EQ(init.Ok, 1);
  });
  Figure("Init with " + std::to_string(all.size()) + " lines, each line stuck " +
             std::to_string(ViewerStallMs) + " ms",
         ms);
  StallTraceOutput(0);
  Driver().Done();
  // Init's first lines, in order, as many as the queue held, then Done's line where it fit.
  std::vector<std::string> lines = TakeTraceLines();
  std::printf("[ figure ] of those lines, %zu came once the viewer took lines again\n",
              lines.size());
  const std::string done = TraceLines({"done, \\\\.\\COM61 closed"})[0];
  if (!lines.empty() && lines.back() == done)
    lines.pop_back();
  EXPECT_GE(lines.size(), 160u);
  EXPECT_LT(lines.size(), all.size()) << "the queue held more than its bound";
  EXPECT_EQ(lines, std::vector<std::string>(all.begin(),
                                            all.begin() + std::min(lines.size(), all.size())));
}

} // namespace
