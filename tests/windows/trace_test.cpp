// The driver's trace of a failing Init, as a debugger or a debug-output viewer shows it: the
// DLL's OutputDebugStringW is pointed at a function of the program that keeps each line and
// passes it on (tests/bed/trace_capture.h, over the driver that tests/windows/no_device.h
// loads).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/bed/trace_capture.h"
#include "tests/windows/no_device.h"

namespace {

struct TraceCase {
  const char* Parameters;
  const char* InitLine;
};

const TraceCase TraceCases[] = {
    {"", "init parameters \"\", any display"},
    {"12A", "init parameters \"12A\", id 0x12A"},
};

TEST(Trace, OfAFailingInitWhereNoKorvaneWasEverInstalled) {
  if (!NeverInstalledHere())
    GTEST_SKIP() << "a KORVANE+ was installed on this machine once";
  for (const TraceCase& c : TraceCases) {
    StartTraceCapture();
    unsigned char flag = 0x5A;
    EXPECT_STREQ(Driver().Init(0, 0, c.Parameters, &flag), EnumerationMissing) << c.Parameters;
    Driver().Done();
    EXPECT_EQ(TakeTraceLines(), TraceLines({c.InitLine,
                                            std::string("failed: ") + EnumerationMissing +
                                                ", error 2 (ERROR_FILE_NOT_FOUND)",
                                            "done, no port was open"}))
        << c.Parameters;
  }
}

} // namespace
