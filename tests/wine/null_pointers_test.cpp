// A host that passes null where the driver expects a pointer: nothing is read or written
// through it, the call does what it can without it, and the driver goes on working.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/bed/bed_test.h"
#include "tests/bed/export_coverage.h"
#include "tests/wine/failure_texts.h"

namespace {

const int Com = 71;

struct NullCase {
  const char* Name;
  bool Attached; // a display is installed and plugged in
  std::function<const char*()> Call;
  const char* Text; // what the call returns (null for none or success)
  Bytes Sent;       // what reached the display through the call
  bool OpenAfterwards;
};

const NullCase NullCases[] = {
    {"Write(null)",
     true,
     [] {
       Driver().Write(nullptr);
       return (const char*)nullptr;
     },
     nullptr,
     {},
     true},
    {"CustomChar(1, null)",
     true,
     [] {
       Driver().CustomChar(1, nullptr);
       return (const char*)nullptr;
     },
     nullptr,
     {},
     true},
    {"Init with a null parameter text, as an empty one",
     true,
     [] {
       unsigned char ok = 0x5A;
       const char* text = Driver().Init(0, 0, nullptr, &ok);
       EXPECT_EQ(ok, 1);
       return text;
     },
     nullptr,
     {},
     true},
    {"Init with a null flag pointer, succeeding",
     true,
     [] { return (const char*)Driver().Init(0, 0, "", nullptr); },
     nullptr,
     {},
     true},
    {"Init with both null, failing",
     false,
     [] { return (const char*)Driver().Init(0, 0, nullptr, nullptr); },
     failure_texts::EnumerationMissing,
     {},
     false},
};

// The functions that NullCases leaves out: they take no pointer.
const char NoPointer[] = "takes no pointer";
const std::vector<NotHere> TakeNoPointer = {
    {"DriverName", NoPointer},  {"Usage", NoPointer},        {"DefaultParameters", NoPointer},
    {"Done", NoPointer},        {"SetPosition", NoPointer},  {"SetBrightness", NoPointer},
    {"SetContrast", NoPointer}, {"SetBacklight", NoPointer}, {"CustomCharIndex", NoPointer},
    {"ReadKey", NoPointer},     {"SetGPO", NoPointer},       {"SetFan", NoPointer},
};

class NullPointers : public BedTest {};

TEST_F(NullPointers, EveryFunctionThatTakesAPointerHasACase) {
  std::string fault = ExportCoverageFault("the null cases of null_pointers_test.cpp",
                                          RowNames(NullCases, &NullCase::Name), TakeNoPointer);
  EXPECT_TRUE(fault.empty()) << fault;
}

TEST_F(NullPointers, AreNeverFollowed) {
  for (const NullCase& c : NullCases) {
    BED_CASE(c.Name);
    ResetBed();
    if (c.Attached) {
      AttachDisplay(L"0001", Com);
      ASSERT_EQ(InitDriver("").Ok, 1);
    }
    const char* text = c.Call();
    if (c.Text)
      EXPECT_STREQ(text, c.Text);
    else
      EXPECT_EQ(text, nullptr);
    if (!c.Attached)
      continue;
    EXPECT_EQ(TakeReceived(Com), c.Sent);
    char after[] = "ok";
    Driver().Write(after);
    EXPECT_EQ(TakeReceived(Com), c.OpenAfterwards ? (Bytes{'o', 'k'}) : Bytes{});
  }
}

} // namespace
