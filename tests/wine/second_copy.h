// A second copy of KORVANE.dll in the test program, loaded under another file name, as a host
// that drives two displays loads the driver twice; its calls go through the same forwarding
// functions as the first copy's (tests/bed/driver_calls.h). And the fixture of the tests with
// both copies.
#pragma once
#include "tests/bed/bed_test.h"
#include "tests/bed/driver_calls.h"
#include "tools/driver_library.h"

const DriverLibrary& SecondCopy();

// Both copies closed before and after each test; a second open of a port that either copy holds
// refused, as Windows refuses it; the driver's clock standing at 10000 until the test moves it.
class TwoCopies : public BedTest {
protected:
  void SetUp() override {
    BedTest::SetUp();
    SecondCopy().Done();
    RefuseSharedPortOpens(true);
    UseTestClock(10000);
  }
  void TearDown() override {
    SecondCopy().Done();
    RefuseSharedPortOpens(false);
    UseRealClock();
    BedTest::TearDown();
  }
};
