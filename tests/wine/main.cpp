#include <gtest/gtest.h>

#include <cstring>

#include "tests/bed/bed.h"
#include "tests/wine/display_holder.h"

int main(int argc, char** argv) {
  // Started again by a test as a second host (display_holder.h).
  if (argc > 1 && std::strcmp(argv[1], "--hold-display") == 0)
    return HoldDisplay(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  // Trouble in the test bed's helpers fails the test that ran into it.
  SetBedTroubleHandler([](const std::string& what) { ADD_FAILURE() << what; });
  return RUN_ALL_TESTS();
}
