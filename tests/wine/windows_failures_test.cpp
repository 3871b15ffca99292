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
#include <cstring>
#include <functional>
#include <numeric>
#include <regex>
#include <string>
#include <vector>

#include "driver/trace.h"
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
    LeaveLineSettings(nullptr);
    RefuseReopensFor(0);
    StallTraceOutput(0);
    StopFailing();
    LogDriverWrites(nullptr);
    MakeDriverWaitsVirtual(false);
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

// ---- Line settings that another program left on the port ----
// Windows keeps a port's settings after the program that set them has closed it: a terminal
// program's flow control and abort-on-error reach the driver through GetCommState. The driver
// sets the line (9600 8N1), clears what the display's raw line cannot live with (XON/XOFF both
// ways, waiting for CTS or DSR, dropping bytes without DSR, DTR or RTS handshake or RTS toggle,
// dropping null bytes, replacing bytes, abort-on-error) and keeps every other field as it was:
// tried over a record filled with 0x00 and one filled with 0xFF, at Init and at a reopen.

struct LeftLine {
  const char* Name;
  uint8_t Fill;                   // of the record, before the fields below are set
  DWORD DtrControl, RtsControl;   // as the other program left them
  DWORD DtrExpected, RtsExpected; // as the driver sets them
};

const LeftLine LeftLines[] = {
    {"DTR and RTS handshake, the rest 0x00", 0x00, DTR_CONTROL_HANDSHAKE, RTS_CONTROL_HANDSHAKE,
     DTR_CONTROL_ENABLE, RTS_CONTROL_ENABLE},
    {"DTR and RTS handshake, the rest 0xFF", 0xFF, DTR_CONTROL_HANDSHAKE, RTS_CONTROL_HANDSHAKE,
     DTR_CONTROL_ENABLE, RTS_CONTROL_ENABLE},
    {"RTS toggle, DTR off", 0x00, DTR_CONTROL_DISABLE, RTS_CONTROL_TOGGLE, DTR_CONTROL_DISABLE,
     RTS_CONTROL_ENABLE},
    {"DTR and RTS off, kept", 0xFF, DTR_CONTROL_DISABLE, RTS_CONTROL_DISABLE, DTR_CONTROL_DISABLE,
     RTS_CONTROL_DISABLE},
    {"DTR and RTS on, kept", 0x00, DTR_CONTROL_ENABLE, RTS_CONTROL_ENABLE, DTR_CONTROL_ENABLE,
     RTS_CONTROL_ENABLE},
};

// The fields that the driver sets, alike in `dcb`, so that two records compare on the rest.
DCB WithoutSetFields(DCB dcb) {
  dcb.BaudRate = 0;
  dcb.ByteSize = 0;
  dcb.Parity = 0;
  dcb.StopBits = 0;
  dcb.fBinary = 0;
  dcb.fOutxCtsFlow = 0;
  dcb.fOutxDsrFlow = 0;
  dcb.fDtrControl = 0;
  dcb.fDsrSensitivity = 0;
  dcb.fOutX = 0;
  dcb.fInX = 0;
  dcb.fErrorChar = 0;
  dcb.fNull = 0;
  dcb.fRtsControl = 0;
  dcb.fAbortOnError = 0;
  return dcb;
}

std::string Hex(const DCB& dcb) {
  std::string text;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&dcb);
  for (size_t i = 0; i < sizeof dcb; ++i) {
    char byte[4];
    std::snprintf(byte, sizeof byte, "%02X ", bytes[i]);
    text += byte;
  }
  return text;
}

void ExpectLineSettings(const LeftLine& row, const DCB& left, const DCB& set) {
  EXPECT_EQ(set.DCBlength, sizeof(DCB));
  EXPECT_EQ(set.BaudRate, DWORD(CBR_9600));
  EXPECT_EQ(set.ByteSize, 8);
  EXPECT_EQ(set.Parity, NOPARITY);
  EXPECT_EQ(set.StopBits, ONESTOPBIT);
  EXPECT_EQ(set.fBinary, 1u);
  EXPECT_EQ(set.fOutxCtsFlow, 0u);
  EXPECT_EQ(set.fOutxDsrFlow, 0u);
  EXPECT_EQ(set.fDsrSensitivity, 0u);
  EXPECT_EQ(set.fOutX, 0u);
  EXPECT_EQ(set.fInX, 0u);
  EXPECT_EQ(set.fErrorChar, 0u);
  EXPECT_EQ(set.fNull, 0u);
  EXPECT_EQ(set.fAbortOnError, 0u);
  EXPECT_EQ(set.fDtrControl, row.DtrExpected);
  EXPECT_EQ(set.fRtsControl, row.RtsExpected);
  const DCB leftRest = WithoutSetFields(left), setRest = WithoutSetFields(set);
  EXPECT_EQ(std::memcmp(&leftRest, &setRest, sizeof(DCB)), 0)
      << "a field that the driver does not set was changed:\n  left " << Hex(left) << "\n  set  "
      << Hex(set);
}

TEST_F(WindowsFailures,
       LineSettingsThatAnotherProgramLeftAreClearedWhereTheLineCannotLiveWithThem) {
  for (const LeftLine& row : LeftLines) {
    BED_CASE(row.Name);
    AttachDisplay(L"0001", Com);
    DCB left;
    std::memset(&left, row.Fill, sizeof left);
    left.DCBlength = sizeof left;
    left.BaudRate = CBR_115200;
    left.ByteSize = 7;
    left.Parity = EVENPARITY;
    left.StopBits = TWOSTOPBITS;
    left.fBinary = 0;
    left.fOutxCtsFlow = 1;
    left.fOutxDsrFlow = 1;
    left.fDtrControl = row.DtrControl;
    left.fDsrSensitivity = 1;
    left.fOutX = 1;
    left.fInX = 1;
    left.fErrorChar = 1;
    left.fNull = 1;
    left.fRtsControl = row.RtsControl;
    left.fAbortOnError = 1;
    LeaveLineSettings(&left);
    ASSERT_EQ(InitDriver("").Ok, 1);
    std::vector<DCB> set = TakeCommStatesSet();
    ASSERT_EQ(set.size(), 1u) << "Init's open";
    ExpectLineSettings(row, left, set[0]);
    // A reopen after a loss sets its port the same way.
    UseTestClock(LostAt);
    FailDriverCalls(FailingCall::WriteFile, 31, 1);
    Driver().SetBrightness(0xC0); // lost
    Driver().SetBrightness(0xC0); // its attempt reopens
    set = TakeCommStatesSet();
    ASSERT_EQ(set.size(), 1u) << "the reopen";
    ExpectLineSettings(row, left, set[0]);
    TakeReceived(Com);
    WriteText("ok");
    EXPECT_EQ(TakeReceived(Com), (Bytes{'o', 'k'}));
    LeaveLineSettings(nullptr);
    StopFailing();
    UseRealClock();
    ResetBed();
  }
}

// The same on the real line: a terminal program turns XON/XOFF on for the display's port and
// closes it, and Wine, as serial.sys, keeps it on the port. Key bytes 0x13 and 0x11 are keys
// like any other, and neither stops the driver's output.
TEST_F(WindowsFailures, XonXoffLeftOnThePortByATerminalProgramStopsNeitherKeysNorOutput) {
  AttachDisplay(L"0001", Com);
  const std::wstring path = L"\\\\.\\COM" + std::to_wstring(Com);
  HANDLE terminal = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(terminal, INVALID_HANDLE_VALUE);
  DCB dcb = {};
  dcb.DCBlength = sizeof dcb;
  EXPECT_TRUE(GetCommState(terminal, &dcb));
  dcb.fOutX = 1;
  dcb.fInX = 1;
  EXPECT_TRUE(SetCommState(terminal, &dcb));
  CloseHandle(terminal);
  ASSERT_EQ(InitDriver("").Ok, 1);
  SendFromDisplay(Com, {0x13, 0x31, 0x11, 0x32});
  for (uint32_t key : {0x13u, 0x31u, 0x11u, 0x32u})
    EXPECT_EQ(Driver().ReadKey(), key);
  TakeReceived(Com);
  SendFromDisplay(Com, {0x13});
  Sleep(50);
  WriteText("after XOFF");
  const Bytes received = TakeReceived(Com);
  EXPECT_EQ(std::string(received.begin(), received.end()), "after XOFF");
  EXPECT_EQ(Driver().ReadKey(), 0x13u);
}

// ---- A flush that the port's driver does not do ----
// Some virtual COM drivers fail every FlushFileBuffers with ERROR_INVALID_FUNCTION or
// ERROR_NOT_SUPPORTED after a write that went out: nothing to flush, no loss; traced once a
// session. Every other flush failure is a loss, as before.

std::string FlushNotDoneLine(const char* entryPoint, const char* error) {
  return std::string("flush not done in ") + entryPoint + ": FlushFileBuffers failed, error " +
         error + " after a write; taken as nothing to flush";
}

struct UnflushedWrite {
  const char* Name;
  DWORD Error;
  bool Short; // the write takes 1 of its 3 bytes, as a display that stopped taking bytes
  bool Lost;
  std::vector<std::string> Lines; // of the first call, DISPLAYDLL_SetBrightness
};

const UnflushedWrite UnflushedWrites[] = {
    {"error 1 after every write",
     1,
     false,
     false,
     {FlushNotDoneLine("DISPLAYDLL_SetBrightness", "1 (ERROR_INVALID_FUNCTION)")}},
    {"error 50 after every write",
     50,
     false,
     false,
     {FlushNotDoneLine("DISPLAYDLL_SetBrightness", "50 (ERROR_NOT_SUPPORTED)")}},
    {"error 1 after a write that came back short: stalled, not lost",
     1,
     true,
     false,
     {FlushNotDoneLine("DISPLAYDLL_SetBrightness", "1 (ERROR_INVALID_FUNCTION)"),
      "stalled in DISPLAYDLL_SetBrightness: WriteFile took 1 of 3 bytes; \\\\.\\COM61 kept "
      "open"}},
    {"error 87 after a write: lost, as every other error",
     87,
     false,
     true,
     {"lost in DISPLAYDLL_SetBrightness: FlushFileBuffers failed, error 87 "
      "(ERROR_INVALID_PARAMETER); \\\\.\\COM61 closed"}},
};

TEST_F(WindowsFailures, AFlushThatThePortsDriverDoesNotDoIsNoLossAndIsToldOnceASession) {
  for (const UnflushedWrite& row : UnflushedWrites) {
    BED_CASE(row.Name);
    AttachDisplay(L"0001", Com);
    CountDriverCalls(); // the port that Init opens is tracked
    ASSERT_EQ(InitDriver("").Ok, 1);
    TakeReceived(Com);
    UseTestClock(LostAt);
    StartTraceCapture();
    FailDriverCalls(FailingCall::FlushFileBuffers, row.Error, -1);
    if (row.Short)
      CutDriverWrites(1, 0, 1);
    const LONG opens = CountDriverCalls().PortOpens;
    Driver().SetBrightness(0xC0);
    EXPECT_EQ(TakeTraceLines(), TraceLines(row.Lines));
    EXPECT_EQ(PortsHeldOpen(), row.Lost ? 0 : 1);
    if (row.Lost || row.Short) {
      StopFailing();
      UseRealClock();
      ResetBed();
      continue;
    }
    // Every call goes out once, as it would with a flush, with no line and no reopen.
    EXPECT_EQ(TakeReceived(Com), (Bytes{0xFE, 0x98, 0xC0}));
    for (int i = 0; i < 10; ++i) {
      Driver().SetContrast(static_cast<DWORD>(i));
      WriteText("ab");
      EXPECT_EQ(TakeReceived(Com), (Bytes{0xFE, 0x50, static_cast<uint8_t>(i), 'a', 'b'})) << i;
    }
    EXPECT_EQ(TakeTraceLines(), std::vector<std::string>{});
    EXPECT_EQ(CountDriverCalls().PortOpens, opens) << "the port was opened again";
    EXPECT_GE(FailedDriverCalls(FailingCall::FlushFileBuffers), 21);
    // A new session tells it again, once.
    Driver().Done();
    ASSERT_EQ(InitDriver("").Ok, 1);
    Driver().SetFan(1, 2);
    Driver().SetFan(1, 3);
    std::vector<std::string> again = {"done, \\\\.\\COM61 closed"};
    again.insert(again.end(), std::begin(AnyDisplayLines), std::end(AnyDisplayLines));
    again.push_back(FlushNotDoneLine("DISPLAYDLL_SetFan", row.Error == 1
                                                              ? "1 (ERROR_INVALID_FUNCTION)"
                                                              : "50 (ERROR_NOT_SUPPORTED)"));
    EXPECT_EQ(TakeTraceLines(), TraceLines(again));
    StopFailing();
    UseRealClock();
    ResetBed();
  }
}

// ---- A debug-output viewer that runs but does not take lines ----

const DWORD ViewerStallMs = 2500; // longer than the driver's idea of a stalled viewer (1 s)
static_assert(ViewerStallMs >= TraceStallMs, "the driver takes the viewer's hold for a stall");
// Where the test clock stands when a viewer starts to stall: its stall moves the clock on.
const DWORD ViewerClockAt = 200000;

// The viewer takes lines again, and the rest that the driver gave it after a stall of `stallMs`
// that has ended runs out on the test clock: the next call writes what waits.
void EndViewerStall(DWORD stallMs) {
  StallTraceOutput(0);
  AdvanceTestClock(ViewerRestsPerStall * stallMs);
}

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
    UseTestClock(ViewerClockAt);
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
    // The viewer takes lines again: after its rest, every line comes, in order, with the next call.
    EndViewerStall(ViewerStallMs);
    Driver().Done();
    EXPECT_EQ(TimeLostAsN(TakeTraceLines()), TraceLines(row.Lines));
    ResetBed();
  }
}

// The lines that a stalled viewer left waiting go out with the next call of any kind once the
// viewer has had its rest, ViewerRestsPerStall times the stall from the stall's end, on a healthy
// display whose calls make no line of their own: within the rest, to its last millisecond, no
// call writes to the viewer; at its end a call writes what waits, and waits once if the viewer
// still stalls, which starts a new rest. Counted by the OutputDebugStringW calls that reach the
// play, on the test clock, which each line held moves on by RestStallMs at once (virtual waits).
// Each row starts the clock elsewhere: its rest then spans the wrap of the tick count, or 2^31,
// or neither; the first row is the process's first stall, at a tick count in the upper half, as
// on a machine that has run for 25 to 49 days when the host loads the DLL.
const DWORD RestStallMs = 1500;
const DWORD RestMs = ViewerRestsPerStall * RestStallMs;

struct NextCall {
  const char* Name;
  std::function<void()> Call;
  DWORD ClockAt; // the test clock at Init
};

const NextCall NextCalls[] = {
    {"DISPLAYDLL_Write, the rest across the wrap of the tick count", [] { WriteText("drawn"); },
     0u - RestMs / 2},
    {"DISPLAYDLL_ReadKey, the rest across 2^31", [] { EXPECT_EQ(Driver().ReadKey(), 0xFF00u); },
     0x80000000u - RestMs / 2},
    {"DISPLAYDLL_SetFan", [] { Driver().SetFan(1, 0x80); }, 50000},
};

TEST_F(WindowsFailures, LinesLeftByAStalledViewerGoOutWithTheNextCallOfAnyKindAfterItsRest) {
  for (const NextCall& row : NextCalls) {
    BED_CASE(row.Name);
    AttachDisplay(L"0001", Com);
    StartTraceCapture();
    UseTestClock(row.ClockAt);
    MakeDriverWaitsVirtual(true);
    StallTraceOutput(RestStallMs);
    LONG made = TraceOutputsMade();
    InitResult init = InitWithinBound("", RestStallMs, [] { StallTraceOutput(0); });
    EXPECT_EQ(init.Ok, 1);
    EXPECT_EQ(TraceOutputsMade() - made, 1) << "Init waited for no line, or for more than one";
    EXPECT_EQ(TakeTraceLines(), TraceLines({AnyDisplayLines[0]}));
    // The stall was the last thing that Init did: its rest starts now.

    // Within the rest, the viewer still stalled: no call writes to it, at once or at the last
    // millisecond of the rest.
    made = TraceOutputsMade();
    row.Call();
    AdvanceTestClock(RestMs - 1);
    row.Call();
    EXPECT_EQ(TraceOutputsMade(), made) << "a line went to the viewer within its rest";
    // At the end of the rest, the viewer still stalled: the call waits for it once, and the next
    // line comes; the call at the last millisecond of the new rest writes nothing.
    AdvanceTestClock(1);
    const DWORD before = DriverClock();
    row.Call();
    const DWORD waitedMs = DriverClock() - before;
    EXPECT_EQ(TraceOutputsMade() - made, 1) << "no line, or more than one, at the end of the rest";
    EXPECT_EQ(waitedMs, RestStallMs);
    AdvanceTestClock(RestMs - 1);
    row.Call();
    EXPECT_EQ(TraceOutputsMade() - made, 1) << "a line went to the viewer within its new rest";
    EXPECT_EQ(TakeTraceLines(), TraceLines({AnyDisplayLines[1]}));

    // The viewer takes lines again: at the end of its rest, the call sends the last line.
    StallTraceOutput(0);
    AdvanceTestClock(1);
    row.Call();
    EXPECT_EQ(TakeTraceLines(), TraceLines({AnyDisplayLines[2]}))
        << "the lines left did not come with the next call";
    EXPECT_EQ(TraceOutputsMade() - made, 2);
    Figure(std::string(row.Name) + ": the call at the end of the rest, each line stuck " +
               std::to_string(RestStallMs) + " ms (on the test clock)",
           waitedMs);
    MakeDriverWaitsVirtual(false);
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
  UseTestClock(ViewerClockAt);
  StallTraceOutput(ViewerStallMs);
  const double ms = MillisecondsFor([] {
    InitResult init = InitWithinBound("", ViewerStallMs, [] { StallTraceOutput(0); });
    EXPECT_EQ(init.Ok, 1);
  });
  Figure("Init with " + std::to_string(all.size()) + " lines, each line stuck " +
             std::to_string(ViewerStallMs) + " ms",
         ms);
  EndViewerStall(ViewerStallMs);
  Driver().Done();
  // Init's first lines, in order, as many as the queue held, then the line that counts the
  // lines dropped, then Done's line where it fit (or it is counted with them): every line
  // comes or is counted.
  std::vector<std::string> lines = TakeTraceLines();
  std::printf("[ figure ] of those lines, %zu came once the viewer took lines again\n",
              lines.size());
  const std::string done = TraceLines({"done, \\\\.\\COM61 closed"})[0];
  const bool doneCame = !lines.empty() && lines.back() == done;
  if (doneCame)
    lines.pop_back();
  ASSERT_FALSE(lines.empty());
  std::smatch dropped;
  const std::string droppedLine = lines.back();
  ASSERT_TRUE(std::regex_match(droppedLine, dropped,
                               std::regex(TracePrefix +
                                          std::string("dropped ([0-9]+) lines: the trace's queue "
                                                      "was full") +
                                          TraceLineEnd)))
      << "no line said how many were dropped; the last: " << droppedLine;
  lines.pop_back();
  std::printf("[ figure ] %s lines dropped, %s\n", dropped[1].str().c_str(),
              doneCame ? "Done's line came after them" : "Done's among them");
  EXPECT_GE(lines.size(), 160u);
  EXPECT_LT(lines.size(), all.size()) << "the queue held more than its bound";
  EXPECT_EQ(lines.size() + std::stoul(dropped[1]), all.size() + (doneCame ? 0 : 1))
      << "lines neither written nor counted";
  EXPECT_EQ(lines, std::vector<std::string>(all.begin(),
                                            all.begin() + std::min(lines.size(), all.size())));
}

} // namespace
