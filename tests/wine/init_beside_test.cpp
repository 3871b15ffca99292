// DISPLAYDLL_Init beside other sessions and other programs: a port that another session or
// program holds is passed over for the next display that opens; with an ID, the port that
// answered is the session's, without a close and a reopen; an ID that another session claims
// (or a program that made an object of its claim's name) stops Init at once with the busy text,
// before any display is asked, and the trace names that claim; a claim object that this process
// may not open is told once, with its name and error; and a port closed just before a walk that
// opens many others is still tried again when it refuses a reopen. Each test prints what the
// host's call cost ("[ figure ]" lines).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "driver/trace.h"
#include "link/serial_port.h"

#include "tests/bed/driver_calls.h"
#include "tests/bed/elapsed.h"
#include "tests/bed/plugging.h"
#include "tests/bed/trace_capture.h"
#include "tests/wine/failure_texts.h"
#include "tests/wine/second_copy.h"

namespace {

using namespace failure_texts;

const int FirstCom = 81;
const int SecondCom = 82;
const Bytes IdQuery = {0xFE, 0x35};

void Figure(const std::string& what, double ms) {
  std::printf("[ figure ] %s: %.1f ms\n", what.c_str(), ms);
}

std::string Text(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// An object that some program made under a claim's name: a mutex nobody waits on, with a DACL
// that lets nobody open it when `denying` (as another user's or a service's session's claim is
// to this process too; the bed plays Windows' refusal, which Wine does not give the same user),
// held until the end of the case.
class NamedObject {
public:
  NamedObject(const wchar_t* name, bool denying) {
    ACL acl;
    InitializeAcl(&acl, sizeof acl, ACL_REVISION);
    SECURITY_DESCRIPTOR descriptor;
    InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorDacl(&descriptor, TRUE, &acl, FALSE);
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, &descriptor, FALSE};
    Object = CreateMutexW(denying ? &attributes : NULL, FALSE, name);
    EXPECT_NE(Object, nullptr) << "the named object was not made: error " << GetLastError();
    if (denying)
      DenyNamedObject(name);
  }
  ~NamedObject() {
    DenyNamedObject(nullptr);
    if (Object)
      CloseHandle(Object);
  }
  NamedObject(const NamedObject&) = delete;
  NamedObject& operator=(const NamedObject&) = delete;

private:
  HANDLE Object = NULL;
};

const wchar_t IdSessionsName[] = L"Global\\KORVANE+ ID sessions";

class InitBeside : public TwoCopies {
protected:
  void TearDown() override {
    RefuseReopensFor(0);
    StopFailing();
    TwoCopies::TearDown();
  }
  // Two displays: instance 0001 answering 0xA1 on COM`FirstCom`, 0002 answering 0xB2 after it.
  static void AttachBoth() {
    AttachDisplay(L"0001", FirstCom, "id=00A1");
    AttachDisplay(L"0002", SecondCom, "id=00B2");
  }
  // Ends the case: both copies closed, the bed cleared, and whatever the case closed long ago
  // on the driver's clock.
  void EndCase() {
    SecondCopy().Done();
    ResetBed();
    AdvanceTestClock(2 * ReopenGraceMs);
  }
};

// What holds the first display when this copy's Init "" starts.
enum class Holder { CopyWithAnId, CopyWithoutAnId, OtherProgram };

struct HeldRow {
  const char* Name;
  Holder Holds;
  bool SecondHeld; // another program holds the second display's port too
};

const HeldRow HeldRows[] = {
    {"another copy with an ID holds the first display", Holder::CopyWithAnId, false},
    {"another copy without an ID holds the first display", Holder::CopyWithoutAnId, false},
    {"another program holds the first display's port", Holder::OtherProgram, false},
    {"another copy with an ID holds the first, another program the second", Holder::CopyWithAnId,
     true},
    {"another program holds both ports", Holder::OtherProgram, true},
};

TEST_F(InitBeside, WithoutAnIdAHeldPortIsPassedOverForTheFirstDisplayThatOpens) {
  for (const HeldRow& row : HeldRows) {
    BED_CASE(row.Name);
    AttachBoth();
    if (row.Holds == Holder::OtherProgram) {
      Emulator("lock " + std::to_string(FirstCom));
    } else {
      unsigned char ok = 0x5A;
      SecondCopy().Init(0, 0, row.Holds == Holder::CopyWithAnId ? "A1" : "", &ok);
      ASSERT_EQ(ok, 1) << "the other copy's Init";
    }
    if (row.SecondHeld)
      Emulator("lock " + std::to_string(SecondCom));
    TakeReceived(FirstCom);
    StartTraceCapture();
    InitResult init;
    const double ms = MillisecondsFor([&] { init = InitDriver(""); });
    Figure(std::string(row.Name) + ": Init \"\" " + (init.Ok == 1 ? "opened" : "failed"), ms);
    const std::vector<std::string> lines = TakeTraceLines();
    if (row.SecondHeld) {
      EXPECT_EQ(init.Ok, 0);
      EXPECT_STREQ(init.Text, PortBusy);
      const std::string failed =
          TraceLines({std::string("failed: ") + PortBusy + ", error 5 (ERROR_ACCESS_DENIED)"})[0];
      EXPECT_EQ(lines.empty() ? "" : lines.back(), failed) << ::testing::PrintToString(lines);
    } else {
      EXPECT_EQ(init.Ok, 1) << (init.Text ? init.Text : "");
      EXPECT_EQ(init.Text, nullptr) << init.Text;
      EXPECT_EQ(lines.empty() ? "" : lines.back(),
                TraceLines({"open \\\\.\\COM82 (instance 0002)"})[0])
          << ::testing::PrintToString(lines);
      WriteText("second");
      EXPECT_EQ(Text(TakeReceived(SecondCom)),
                std::string(row.Holds == Holder::CopyWithAnId ? "\xFE\x35" : "") + "second");
    }
    for (int com : {FirstCom, SecondCom})
      Emulator("unlock " + std::to_string(com));
    EXPECT_EQ(TakeReceived(FirstCom), Bytes{}) << "the first display heard this copy";
    EndCase();
  }
}

TEST_F(InitBeside, WithAnIdThePortThatAnsweredIsKeptForTheSession) {
  // A port whose driver refuses a reopen for longer than the driver waits for it after its own
  // close (ReopenGraceMs): the probe's port is the session's, so nothing is reopened.
  UseRealClock();
  int com = FirstCom;
  for (DWORD refusedMs : {520, 700, 1000}) {
    BED_CASE("reopens refused for " + std::to_string(refusedMs) + " ms");
    ++com; // a port that no earlier case closed
    AttachDisplay(L"0001", com, "id=4B2A");
    RefuseReopensFor(refusedMs);
    const DriverCalls before = CountDriverCalls();
    const LONG refusedBefore = ReopensRefused();
    InitResult init;
    const double ms = MillisecondsFor([&] { init = InitDriver("4B2A"); });
    Figure("Init \"4B2A\", reopens refused for " + std::to_string(refusedMs) +
               " ms: " + (init.Ok == 1 ? "opened" : "failed"),
           ms);
    EXPECT_EQ(init.Ok, 1) << (init.Text ? init.Text : "");
    EXPECT_EQ(CountDriverCalls().PortOpens - before.PortOpens, 1) << "opens of the one port";
    EXPECT_EQ(ReopensRefused(), refusedBefore) << "a reopen was tried";
    TakeReceived(com);
    WriteText("open");
    EXPECT_EQ(Text(TakeReceived(com)), "open");
    RefuseReopensFor(0);
    ResetBed();
  }
}

// The ID in use: what keeps this copy's Init "A1" from the display that answers 0xA1.
struct InUseRow {
  const char* Name;
  const char* OtherCopy; // the other copy's parameters, or null
  bool OtherLost;        // its write failed once: it waits for its display, which stays
  const wchar_t* Object; // an object that some program made, or null
  bool Denying;          // that object lets nobody open it
  const char* ClaimLine; // what the trace says of the claim
};

const InUseRow InUseRows[] = {
    {"another copy with that ID has its display open", "A1", false, nullptr, false,
     "claim of another session: Global\\KORVANE+ ID 00A1"},
    {"another copy with that ID waits for its display, which stays attached", "A1", true, nullptr,
     false, "claim of another session: Global\\KORVANE+ ID 00A1"},
    {"a program made an object of the ID claim's name", nullptr, false, L"Global\\KORVANE+ ID 00A1",
     false, "claim of another session: Global\\KORVANE+ ID 00A1"},
    {"a program made an object of the ID claim's name that nobody may open", nullptr, false,
     L"Global\\KORVANE+ ID 00A1", true,
     "claim of another session: Global\\KORVANE+ ID 00A1, error 5 "
     "(ERROR_ACCESS_DENIED)"},
};

TEST_F(InitBeside, AnIdInUseIsToldAsBusyAndNoDisplayIsAsked) {
  for (const InUseRow& row : InUseRows) {
    BED_CASE(row.Name);
    AttachBoth();
    if (row.OtherCopy) {
      unsigned char ok = 0x5A;
      SecondCopy().Init(0, 0, row.OtherCopy, &ok);
      ASSERT_EQ(ok, 1) << "the other copy's Init";
      std::string marker = "other";
      SecondCopy().Write(&marker[0]);
      if (row.OtherLost) {
        FailDriverCalls(FailingCall::WriteFile, ERROR_GEN_FAILURE, 1);
        SecondCopy().SetBrightness(0x22);
        StopFailing();
      }
    }
    std::unique_ptr<NamedObject> object;
    if (row.Object)
      object.reset(new NamedObject(row.Object, row.Denying));
    TakeReceived(FirstCom);
    TakeReceived(SecondCom);
    const DriverCalls before = CountDriverCalls();
    StartTraceCapture();
    InitResult init;
    const double ms = MillisecondsFor([&] { init = InitDriver("A1"); });
    const DriverCalls after = CountDriverCalls();
    Figure(std::string(row.Name) + ": Init \"A1\"", ms);
    EXPECT_EQ(init.Ok, 0);
    EXPECT_STREQ(init.Text, PortBusy);
    EXPECT_EQ(TakeTraceLines(), TraceLines({"init parameters \"A1\", id 0xA1", row.ClaimLine,
                                            std::string("failed: ") + PortBusy}));
    EXPECT_EQ(after.Walks - before.Walks, 0) << "walks of the displays";
    EXPECT_EQ(after.PortOpens - before.PortOpens, 0) << "ports opened";
    EXPECT_EQ(TakeReceived(FirstCom), Bytes{}) << "the 0xA1 display";
    EXPECT_EQ(TakeReceived(SecondCom), Bytes{}) << "the 0xB2 display";
    if (row.OtherLost) {
      // Its display was not held: the other copy's next attempt finds it.
      AdvanceTestClock(1000);
      SecondCopy().SetBrightness(0x22);
      const std::string got = Text(TakeReceived(FirstCom));
      EXPECT_NE(got.find("other"), std::string::npos) << "the other copy's display got " << got;
    }
    object.reset();
    EndCase();
  }
}

// A claim object that this process may not open: taken as another session's claim, and told
// once in the session, with its name and error.
struct RefusedRow {
  const char* Name;
  const wchar_t* Denied;   // the object that nobody may open
  bool IdSessionElsewhere; // a program also made the (openable) object of the ID sessions' name
  const char* Parameters;
  int OpenedCom; // the display that Init opens, 0 for none
  const char* Line;
};

const RefusedRow RefusedRows[] = {
    {"the first display's instance", L"Global\\KORVANE+ instance 0001", false, "", SecondCom,
     "claim of another session: Global\\KORVANE+ instance 0001, error 5 "
     "(ERROR_ACCESS_DENIED)"},
    {"the ID sessions' name", IdSessionsName, false, "", FirstCom,
     "claim of another session: Global\\KORVANE+ ID sessions, error 5 "
     "(ERROR_ACCESS_DENIED)"},
    {"the ID that the first display answers, while an ID session lives",
     L"Global\\KORVANE+ ID 00A1", true, "", SecondCom,
     "claim of another session: Global\\KORVANE+ ID 00A1, error 5 "
     "(ERROR_ACCESS_DENIED)"},
};

TEST_F(InitBeside, AClaimThatMayNotBeOpenedIsToldOnceWithItsNameAndError) {
  for (const RefusedRow& row : RefusedRows) {
    BED_CASE(row.Name);
    AttachBoth();
    NamedObject denied(row.Denied, true);
    std::unique_ptr<NamedObject> sessions;
    if (row.IdSessionElsewhere)
      sessions.reset(new NamedObject(IdSessionsName, false));
    StartTraceCapture();
    InitResult init = InitDriver(row.Parameters);
    EXPECT_EQ(init.Ok, 1) << (init.Text ? init.Text : "");
    const std::string told = TraceLines({row.Line})[0];
    std::vector<std::string> lines = TakeTraceLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), told), 1)
        << "Init's trace: " << ::testing::PrintToString(lines) << "\nwanted once: " << told;
    EXPECT_EQ(lines.empty() ? "" : lines.back(),
              TraceLines({"open \\\\.\\COM" + std::to_string(row.OpenedCom) + " (instance 000" +
                          (row.OpenedCom == FirstCom ? "1" : "2") + ")"})[0]);
    // The display goes away and the attempts meet the same claim: no line of it again.
    Unplug(row.OpenedCom);
    Driver().SetBrightness(0x40); // lost
    for (int attempt = 0; attempt < 3; ++attempt) {
      AdvanceTestClock(1000);
      Driver().SetBrightness(0x40);
    }
    lines = TakeTraceLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), told), 0)
        << "the attempts' trace: " << ::testing::PrintToString(lines);
    sessions.reset();
    EndCase();
  }
}

TEST_F(InitBeside, RefusedClaimsPastTheBoundOfTheirNamesAreNotTold) {
  // ToldClaimsKept + 1 instances whose claims nobody may open, listed before a free display:
  // each is passed over as another session's, and the first ToldClaimsKept are told.
  const int refused = ToldClaimsKept + 1;
  std::vector<std::unique_ptr<NamedObject>> objects;
  std::vector<std::string> wanted;
  for (int i = 1; i <= refused; ++i) {
    const std::wstring instance = L"00" + std::to_wstring(10 + i);
    InstallInstance(instance, TestService, ComName(90 + i));
    PublishPort(SerialDeviceName(TestService, 90 + i), ComName(90 + i));
    const std::wstring name = L"Global\\KORVANE+ instance " + instance;
    objects.emplace_back(new NamedObject(name.c_str(), true));
    if (i <= ToldClaimsKept)
      wanted.push_back(TraceLines({"claim of another session: Global\\KORVANE+ instance 00" +
                                   std::to_string(10 + i) + ", error 5 (ERROR_ACCESS_DENIED)"})[0]);
  }
  AttachDisplay(L"0099", FirstCom);
  StartTraceCapture();
  InitResult init = InitDriver("");
  EXPECT_EQ(init.Ok, 1) << (init.Text ? init.Text : "");
  const std::vector<std::string> lines = TakeTraceLines();
  std::vector<std::string> told;
  for (const std::string& line : lines)
    if (line.find("claim of another session") != std::string::npos)
      told.push_back(line);
  EXPECT_EQ(told, wanted);
  EXPECT_EQ(lines.empty() ? "" : lines.back(),
            TraceLines({"open \\\\.\\COM81 (instance 0099)"})[0]);
}

// The display's port, closed by Done and refused a reopen for a moment, listed after `Others`
// displays that the next Init "" opens, asks and passes over first (each answers an ID that a
// live session claims). The driver remembers the last KnownPortCount ports it used: behind
// KnownPortCount - 1 others the close is still known and the refused reopen tried again; behind
// more, it is forgotten, and the refused port gets one try, as a port closed long ago.
struct BehindRow {
  int Others;
  bool Opens;
};

const BehindRow BehindRows[] = {{1, true}, {KnownPortCount - 1, true}, {KnownPortCount, false}};

TEST_F(InitBeside, AReopenRefusedRightAfterDoneIsTriedAgainBehindTheWalksOtherPorts) {
  const int SessionCom = 120;
  NamedObject sessions(IdSessionsName, false);
  NamedObject claimed(L"Global\\KORVANE+ ID 0042", false);
  for (const BehindRow& row : BehindRows) {
    BED_CASE(std::to_string(row.Others) + " other displays listed before the display");
    for (int other = 0; other < row.Others; ++other) {
      wchar_t instance[8];
      swprintf(instance, 8, L"%04d", other + 1);
      AttachDisplay(instance, 90 + other, "id=0042");
    }
    AttachDisplay(L"0099", SessionCom, "id=0043");
    InitResult first = InitDriver("");
    ASSERT_EQ(first.Ok, 1) << (first.Text ? first.Text : "");
    Sleep(450); // the other ports' closes are older than the refusal
    const LONG refusedBefore = ReopensRefused();
    RefuseReopensFor(400);
    Driver().Done();
    InitResult init;
    const double ms = MillisecondsFor([&] { init = InitDriver(""); });
    Figure(std::to_string(row.Others) + " other displays before the port closed by Done: Init " +
               (init.Ok == 1 ? "opened it" : "failed"),
           ms);
    EXPECT_GT(ReopensRefused(), refusedBefore) << "the play refused no open";
    if (row.Opens) {
      EXPECT_EQ(init.Ok, 1) << (init.Text ? init.Text : "");
      TakeReceived(SessionCom);
      WriteText("open");
      EXPECT_EQ(Text(TakeReceived(SessionCom)), "open");
    } else {
      EXPECT_EQ(init.Ok, 0);
      EXPECT_STREQ(init.Text, PortBusy);
    }
    RefuseReopensFor(0);
    EndCase();
    Sleep(400);
  }
}

} // namespace
