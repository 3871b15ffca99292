// What each display function sends, byte for byte, called as a host calls it: through the
// plain-name pointer with garbage in the upper bits of every byte argument (of its 32-bit stack
// word, and in 64-bit code of its register too).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tests/bed/bed_test.h"
#include "tests/bed/elapsed.h"
#include "tests/bed/export_coverage.h"
#include "tests/bed/stdcall_call.h"

namespace {

const int DisplayCom = 15;

class Commands : public BedTest {
protected:
  void SetUp() override {
    BedTest::SetUp();
    AttachDisplay(L"0001", DisplayCom);
    InitResult result = InitDriver("");
    ASSERT_EQ(result.Ok, 1) << (result.Text ? result.Text : "");
  }
};

const void* Function(const char* name) {
  return reinterpret_cast<const void*>(GetProcAddress(Driver().Module, name));
}

const uint8_t Rows[8] = {0x11, 0x02, 0x13, 0x04, 0x15, 0x06, 0x17, 0x1F};

struct CommandCase {
  const char* Function;
  HostWord Words[2];
  int WordCount;
  Bytes Expected;
};

// Low bytes carry the values; the upper 24 bits (and in 64-bit code the upper half of the
// register) are garbage that must not matter.
const HostWord G = WithUpperGarbage(0xA5C3E100u);

const CommandCase CommandTable[] = {
    {"DISPLAYDLL_SetPosition", {G | 1, G | 2}, 2, {0xFE, 0x47, 0x01, 0x02}},
    {"DISPLAYDLL_SetPosition", {G | 1, G | 1}, 2, {0xFE, 0x47, 0x01, 0x01}},
    {"DISPLAYDLL_SetBrightness", {G | 0x80}, 1, {0xFE, 0x98, 0x80}},
    {"DISPLAYDLL_SetContrast", {G | 0x7F}, 1, {0xFE, 0x50, 0x7F}},
    {"DISPLAYDLL_SetBacklight", {G | 1}, 1, {0xFE, 0x42, 0x00}},
    {"DISPLAYDLL_SetBacklight", {G | 0x80}, 1, {0xFE, 0x42, 0x00}},
    {"DISPLAYDLL_SetBacklight", {0x100}, 1, {0xFE, 0x46}},
    {"DISPLAYDLL_SetGPO", {G | 3, G | 1}, 2, {0xFE, 0x57, 0x03}},
    {"DISPLAYDLL_SetGPO", {G | 3, 0xFF00}, 2, {0xFE, 0x56, 0x03}},
    {"DISPLAYDLL_SetFan", {G | 2, G | 0xC8}, 2, {0xFE, 0xC0, 0x02, 0xC8}},
};

// The functions that CommandTable leaves out, and why.
const std::vector<NotHere> NotInCommandTable = {
    {"Write", "its own tests below: the 0x08 bytes and the host's buffer"},
    {"CustomChar", "its own tests below: the slot and the eight rows behind a pointer"},
    {"CustomCharIndex", "sends nothing: its own test below"},
    {"ReadKey", "reads, sends nothing: its own test below"},
    {"DriverName", "sends nothing: the identity texts (NoDevice)"},
    {"Usage", "sends nothing: the identity texts (NoDevice)"},
    {"DefaultParameters", "sends nothing: the identity texts (NoDevice)"},
    {"Init", "the fixture's SetUp: the init tests check what it does"},
    {"Done", "closes the port: NothingIsSentWhileClosed"},
};

TEST_F(Commands, EveryFunctionHasARowOrSaysWhyNot) {
  std::string fault =
      ExportCoverageFault("the command table of commands_test.cpp",
                          RowNames(CommandTable, &CommandCase::Function), NotInCommandTable);
  EXPECT_TRUE(fault.empty()) << fault;
}

TEST_F(Commands, EachSendsItsBytesAndPopsItsArguments) {
  for (const CommandCase& c : CommandTable) {
    BED_CASE(c.Function);
    const void* f = Function(c.Function);
    ASSERT_NE(f, nullptr);
    StdcallOutcome outcome = CallStdcall(f, c.Words, c.WordCount);
    EXPECT_EQ(outcome.StackImbalance, 0);
    EXPECT_EQ(TakeReceived(DisplayCom), c.Expected);
  }
}

TEST_F(Commands, CustomCharGoesToSlotNumberMinusOne) {
  struct Case {
    HostWord Number;
    uint8_t Slot;
  };
  const Case cases[] = {{G | 1, 0x00}, {G | 8, 0x07}, {G | 0, 0xFF}, {0x101, 0x00}};
  for (const Case& c : cases) {
    HostWord words[2] = {c.Number, reinterpret_cast<HostWord>(Rows)};
    StdcallOutcome outcome = CallStdcall(Function("DISPLAYDLL_CustomChar"), words, 2);
    EXPECT_EQ(outcome.StackImbalance, 0);
    Bytes expected = {0xFE, 0x4E, c.Slot};
    expected.insert(expected.end(), Rows, Rows + 8);
    EXPECT_EQ(TakeReceived(DisplayCom), expected) << std::hex << c.Number;
  }
}

TEST_F(Commands, CustomCharReadsExactlyEightRows) {
  // The rows end at the last byte of a committed page; a ninth byte read would fault.
  BYTE* page = static_cast<BYTE*>(VirtualAlloc(NULL, 8192, MEM_RESERVE, PAGE_NOACCESS));
  ASSERT_NE(page, nullptr);
  ASSERT_NE(VirtualAlloc(page, 4096, MEM_COMMIT, PAGE_READWRITE), nullptr);
  uint8_t* rows = page + 4096 - 8;
  std::memcpy(rows, Rows, 8);
  Driver().CustomChar(3, rows);
  Bytes expected = {0xFE, 0x4E, 0x02};
  expected.insert(expected.end(), Rows, Rows + 8);
  EXPECT_EQ(TakeReceived(DisplayCom), expected);
  VirtualFree(page, 0, MEM_RELEASE);
}

TEST_F(Commands, WriteSendsTheTextWithSlotZeroCodesTurnedToZero) {
  char text[] = "\x41\x08\x42";
  Driver().Write(text);
  EXPECT_EQ(TakeReceived(DisplayCom), (Bytes{0x41, 0x00, 0x42}));
  EXPECT_EQ(0, std::memcmp(text, "\x41\x00\x42\x00", 4));

  char empty[] = "";
  Driver().Write(empty);
  EXPECT_EQ(TakeReceived(DisplayCom), Bytes{});

  // Every other byte goes out as it is, the command prefix included.
  char raw[] = "\xFE\x01\x07\x09\x7F\x80\xFF";
  Driver().Write(raw);
  EXPECT_EQ(TakeReceived(DisplayCom), (Bytes{0xFE, 0x01, 0x07, 0x09, 0x7F, 0x80, 0xFF}));
}

// Only the 0x08 bytes of the host's buffer are written: a text without them may lie in read-only
// memory. The buffer keeps its 0x00s, so the same buffer written again ends at the first.
TEST_F(Commands, WriteChangesNoByteOfTheHostsTextButItsSlotZeroCodes) {
  BYTE* page = static_cast<BYTE*>(VirtualAlloc(NULL, 4096, MEM_COMMIT, PAGE_READWRITE));
  ASSERT_NE(page, nullptr);
  std::memcpy(page, "\xFE\x01Hello", 8);
  DWORD was = 0;
  ASSERT_TRUE(VirtualProtect(page, 4096, PAGE_READONLY, &was));
  Driver().Write(reinterpret_cast<char*>(page));
  EXPECT_EQ(TakeReceived(DisplayCom), (Bytes{0xFE, 0x01, 'H', 'e', 'l', 'l', 'o'}));
  VirtualFree(page, 0, MEM_RELEASE);

  char text[] = "A\x08"
                "B";
  Driver().Write(text);
  EXPECT_EQ(TakeReceived(DisplayCom), (Bytes{'A', 0x00, 'B'}));
  Driver().Write(text);
  EXPECT_EQ(TakeReceived(DisplayCom), (Bytes{'A'}));
}

TEST_F(Commands, CustomCharIndexGivesTheTextCode) {
  struct Case {
    HostWord Number;
    HostWord Code;
  };
  const Case cases[] = {{0, 0xFF}, {1, 8}, {2, 1}, {8, 7}, {9, 8}, {0x101, 8}, {G | 2, 1}};
  for (const Case& c : cases) {
    StdcallOutcome outcome = CallStdcall(Function("DISPLAYDLL_CustomCharIndex"), &c.Number, 1);
    EXPECT_EQ(outcome.Result, c.Code) << std::hex << c.Number;
    EXPECT_EQ(outcome.StackImbalance, 0);
  }
  EXPECT_EQ(TakeReceived(DisplayCom), Bytes{});
}

TEST_F(Commands, ReadKeyPassesBytesOnAndReportsNoKey) {
  SendFromDisplay(DisplayCom, {0xFF, 0x00, 0x31});
  EXPECT_EQ(Driver().ReadKey(), 0x00FFu);
  EXPECT_EQ(Driver().ReadKey(), 0x0000u);
  EXPECT_EQ(Driver().ReadKey(), 0x0031u);

  // Nothing pending: the one-byte read gives up after its timeout (ReadBoundMs, 20 ms). The
  // quickest of some polls is held to it within 5 ms, as the paced poll while lost is
  // (reopen_test.cpp): noise only makes some polls slower, and a read that waits 30 ms fails.
  double quickest = 1e9;
  for (int i = 0; i < 20; ++i) {
    quickest = std::min(quickest, MillisecondsFor([] { EXPECT_EQ(Driver().ReadKey(), 0xFF00u); }));
  }
  EXPECT_GE(quickest, ReadBoundMs - 5) << "the quickest ReadKey with nothing pending";
  EXPECT_LT(quickest, ReadBoundMs + 5)
      << "the quickest ReadKey with nothing pending, wanted " << ReadBoundMs << " ms";
  EXPECT_EQ(TakeReceived(DisplayCom), Bytes{});
}

TEST_F(Commands, NothingIsSentWhileClosed) {
  Driver().Done();
  for (const CommandCase& c : CommandTable)
    CallStdcall(Function(c.Function), c.Words, c.WordCount);
  Driver().CustomChar(1, Rows);
  char text[] = "A\x08"
                "B";
  Driver().Write(text);
  EXPECT_EQ(0, std::memcmp(text, "A\0B", 4)); // the host's text is changed all the same
  SendFromDisplay(DisplayCom, {0x31});
  EXPECT_EQ(Driver().ReadKey(), 0xFF00u);
  EXPECT_EQ(TakeReceived(DisplayCom), Bytes{});
}

} // namespace
