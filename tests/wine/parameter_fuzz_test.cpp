// The parameter text, read with random texts: in process, the driver's reading compiled for
// Windows against msvcrt's own strtoul; and through the real DLL, whether a text asks for an
// ID at all (a value below 0x80000000) or for any device.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "portable/requested_id.h"
#include "tests/bed/bed_test.h"
#include "tests/wine/failure_texts.h"
#include "tests/wine/fuzz_budget.h"
#include "tests/wine/parameter_text.h"

namespace {

// A display on /dev/null: its probe finds no answer at once, so that a text that asks for an
// ID fails fast, while one that asks for any device opens it.
const int NullCom = 81;

std::string Printable(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, c >= 0x20 && c < 0x7F ? "%c" : "\\x%02X", c);
    out += escaped;
  }
  return out;
}

int32_t ExpectedId(const std::string& text, bool* mended) {
  *mended = false;
  return text.empty() ? AnyDeviceId
                      : static_cast<int32_t>(StrtoulAsWindowsDoes(text.c_str(), mended));
}

TEST(ParameterFuzz, TheTextIsReadAsMsvcrtStrtoulReadsIt) {
  FuzzBudget budget = ReadFuzzBudget("ParameterFuzz, in process", 20261222u, 500000);
  int round = 0, mended = 0;
  for (; budget.Allows(round); ++round) {
    std::mt19937 random(budget.Seed + static_cast<uint32_t>(round));
    std::string text = GenerateParameterText(random);
    bool wasMended;
    int32_t expected = ExpectedId(text, &wasMended);
    mended += wasMended;
    int32_t got = ParseRequestedId(text.c_str());
    if (got != expected) {
      ADD_FAILURE() << "round " << round << " (" << ReplayHint(budget, round) << "): \""
                    << Printable(text) << "\" gives 0x" << std::hex << got << ", strtoul 0x"
                    << expected;
      break;
    }
  }
  std::printf("[ fuzz     ] ParameterFuzz: %d texts; %d were negative numbers beyond 32 bits, "
              "where Wine's strtoul gives 1 and the C standard ULONG_MAX\n",
              round, mended);
}

class ParameterFuzzThroughTheDriver : public BedTest {
protected:
  void SetUp() override {
    BedTest::SetUp();
    AttachLinkedPort(L"0001", NullCom, "/dev/null");
  }
};

TEST_F(ParameterFuzzThroughTheDriver, OnlyTextsBelow0x80000000AskForAnId) {
  FuzzBudget budget = ReadFuzzBudget("ParameterFuzz, through the DLL", 20261222u, 5000);
  int round = 0, asked = 0;
  for (; budget.Allows(round); ++round) {
    std::mt19937 random(budget.Seed + static_cast<uint32_t>(round));
    std::string text = GenerateParameterText(random);
    bool mended;
    bool asksForId = ExpectedId(text, &mended) >= 0;
    asked += asksForId;
    InitResult result = InitDriver(text.c_str());
    Driver().Done();
    bool right = asksForId ? result.Ok == 0 && result.Text &&
                                 std::string(result.Text) == failure_texts::IdNotFound
                           : result.Ok == 1 && result.Text == nullptr;
    if (!right) {
      ADD_FAILURE() << "round " << round << " (" << ReplayHint(budget, round) << "): \""
                    << Printable(text) << "\" should " << (asksForId ? "" : "not ")
                    << "ask for an ID; Init gave " << (result.Text ? result.Text : "success");
      break;
    }
  }
  std::printf("[ fuzz     ] ParameterFuzz: %d texts through DISPLAYDLL_Init, %d of them asking "
              "for an ID\n",
              round, asked);
}

} // namespace
