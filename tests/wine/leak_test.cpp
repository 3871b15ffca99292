// Init/Done cycles, successful and failing, leave no handle and no registry key open.
//
// The measure: Wine gives every new handle the lowest free slot of the process's handle table,
// registry keys included. The slots that a batch of fresh handles gets are therefore the same
// before and after the cycles when nothing leaked; a handle left open takes one of the lowest
// free slots and pushes the batch's last slot up by one. The batch is larger than the number of
// handles Init holds at once, so that a leak below a handle that is closed later still shows:
// a single leaked handle per cycle would push it up by a thousand slots.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>

#include "tests/wine/bed_test.h"
#include "tests/wine/failure_texts.h"

namespace {

using namespace failure_texts;

const int DisplayCom = 41;
const int NullCom = 42; // a COM link to /dev/null: opens, reads nothing, takes every write
const int Cycles = 1000;

const int ProbeEvents = 16;

// The slots of a batch of fresh events, and of a registry key opened after them.
struct HandleProbe {
  uintptr_t Events[ProbeEvents];
  uintptr_t Key;
  bool operator==(const HandleProbe& other) const {
    return std::equal(Events, Events + ProbeEvents, other.Events) && Key == other.Key;
  }
};

std::ostream& operator<<(std::ostream& out, const HandleProbe& probe) {
  return out << "events 0x" << std::hex << probe.Events[0] << "..0x"
             << probe.Events[ProbeEvents - 1] << ", key 0x" << probe.Key << std::dec;
}

HandleProbe ProbeHandles() {
  HandleProbe probe = {};
  HANDLE events[ProbeEvents];
  for (int i = 0; i < ProbeEvents; ++i) {
    events[i] = CreateEventW(NULL, FALSE, FALSE, NULL);
    probe.Events[i] = reinterpret_cast<uintptr_t>(events[i]);
  }
  HKEY key = NULL;
  RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE", 0, KEY_QUERY_VALUE, &key);
  probe.Key = reinterpret_cast<uintptr_t>(key);
  RegCloseKey(key);
  for (HANDLE event : events)
    CloseHandle(event);
  return probe;
}

void PrintProbe(const char* when, const HandleProbe& probe) {
  std::ostringstream text;
  text << probe;
  std::printf("[ handles  ] %-34s %s\n", when, text.str().c_str());
}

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
