#include <gtest/gtest.h>

#include "tests/bed/bed.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Trouble in the test bed's helpers fails the test that ran into it.
  SetBedTroubleHandler([](const std::string& what) { ADD_FAILURE() << what; });
  return RUN_ALL_TESTS();
}
