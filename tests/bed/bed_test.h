// The test bed for GoogleTest: a fixture that starts and ends each test with a clean bed.
#pragma once
#include <gtest/gtest.h>

#include "tests/bed/bed.h"

class BedTest : public ::testing::Test {
protected:
  void SetUp() override { ResetBed(); }
  void TearDown() override { ResetBed(); }
};
