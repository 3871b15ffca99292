#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "tests/bed/bed.h"
#include "tests/bed/bed_test.h"
#include "tests/wine/display_holder.h"

namespace {

// After each failure, the cases (BED_CASE) that the failing thread is in, as GoogleTest prints
// the traces of SCOPED_TRACE.
class CaseNamesOfFailures : public ::testing::EmptyTestEventListener {
  void OnTestPartResult(const ::testing::TestPartResult& result) override {
    if (!result.failed())
      return;
    const std::string cases = BedCase::Current();
    if (!cases.empty())
      std::printf("In the case:\n%s", cases.c_str());
    std::fflush(stdout);
  }
};

} // namespace

int main(int argc, char** argv) {
  // Started again by a test as a second host (display_holder.h).
  if (argc > 1 && std::strcmp(argv[1], "--hold-display") == 0)
    return HoldDisplay(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  // Appended after GoogleTest's own printer, so that the cases follow the failure they are of.
  ::testing::UnitTest::GetInstance()->listeners().Append(new CaseNamesOfFailures);
  // Trouble in the test bed's helpers fails the test that ran into it.
  SetBedTroubleHandler([](const std::string& what) { ADD_FAILURE() << what; });
  return RUN_ALL_TESTS();
}
