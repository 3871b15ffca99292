// Init/Done cycles, successful and failing, leave no handle and no registry key open. The measure
// (handle_probe.h) would see a single leaked handle per cycle as a thousand slots.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>

#include "tests/wine/bed_test.h"
#include "tests/wine/failure_texts.h"
#include "tests/wine/handle_probe.h"

namespace {

using namespace failure_texts;

const int DisplayCom = 41;
const int NullCom = 42; // a COM link to /dev/null: opens, reads nothing, takes every write
const int Cycles = 1000;

void DeleteSerialMap() {
  ASSERT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, SerialMapPath), ERROR_SUCCESS);
}

// A display on /dev/null: its probe opens the port, drains nothing, sends the query, reads no
// answer and closes the port, all at once.
void AttachNullDisplay() {
  AttachLinkedPort(L"0001", NullCom, "/dev/null");
}

// One way for Init to fail, each leaving the walk at another point.
struct Failure {
  const char* Name;
  std::function<void()> Arrange;
  const char* Parameters;
  const char* Text;
  std::function<void()> Restore;
};

const Failure Failures[] = {
    {"no enumeration key", [] {}, "", EnumerationMissing, [] {}},
    {"enumeration key denied", [] { DenyAccess(EnumerationKeyPath); }, "", EnumerationDenied,
     [] { RestoreAccess(EnumerationKeyPath); }},
    {"no serial device map",
     [] {
       InstallInstance(L"0001", TestService, ComName(DisplayCom));
       DeleteSerialMap();
     },
     "", SerialMapMissing, [] {}},
    {"installed but unplugged", [] { InstallInstance(L"0001", TestService, ComName(DisplayCom)); },
     "", NoPorts, [] {}},
    {"port held by another program",
     [] {
       AttachDisplay(L"0001", DisplayCom);
       Emulator("lock " + std::to_string(DisplayCom));
     },
     "", PortBusy, [] {}},
    {"probe cannot open the port",
     [] {
       AttachDisplay(L"0001", DisplayCom);
       Emulator("lock " + std::to_string(DisplayCom));
     },
     "42", IdNotFound, [] {}},
    {"probe gets no answer", AttachNullDisplay, "42", IdNotFound, [] {}},
};

class Leaks : public BedTest {
protected:
  // Runs `cycles` failing Init/Done cycles of `failure`; returns how many gave its text.
  int RunFailingCycles(const Failure& failure, int cycles) {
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

TEST_F(Leaks, AThousandFailingCyclesLeaveNothingOpen) {
  const int kinds = sizeof Failures / sizeof Failures[0];
  for (const Failure& failure : Failures)
    RunFailingCycles(failure, 2);
  HandleProbe before = ProbeHandles();
  PrintProbe("before 1000 failing cycles:", before);
  int failed = 0, total = 0;
  for (int k = 0; k < kinds; ++k) {
    // No SCOPED_TRACE here: GoogleTest opens handles of its own on its first traces.
    const Failure& failure = Failures[k];
    int cycles = Cycles / kinds + (k < Cycles % kinds ? 1 : 0);
    failed += RunFailingCycles(failure, cycles);
    total += cycles;
    EXPECT_EQ(ProbeHandles(), before) << failure.Name;
  }
  PrintProbe("after 1000 failing cycles:", ProbeHandles());
  EXPECT_EQ(total, Cycles);
  EXPECT_EQ(failed, Cycles);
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

} // namespace
