// The driver's trace as a user sees it in a debug-output viewer: what Init read, walked, probed
// and opened, and Done; one line of at most TraceLineChars characters each; and nothing at all
// while the display is attached and the calls go through; and each Windows error by its name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/bed/bed_test.h"
#include "tests/bed/driver_calls.h"
#include "tests/bed/trace_capture.h"

namespace {

const int Com = 71;
const int UnpluggedCom = 72;
const size_t LineChars = 512; // with the prefix and the line end

using Lines = std::vector<std::string>;

class Trace : public BedTest {};

TEST_F(Trace, InitTellsTheWalkEachProbeAndThePortItOpenedAndDoneWhatItClosed) {
  PlugDisplay(UnpluggedCom);
  InstallInstance(L"0001", TestService, ComName(UnpluggedCom)); // installed, unplugged
  AttachDisplay(L"0002", Com, "id=4B2A");
  StartTraceCapture();
  ASSERT_EQ(InitDriver("0x4b2a").Ok, 1);
  EXPECT_EQ(
      TakeTraceLines(),
      TraceLines({"init parameters \"0x4b2a\", id 0x4B2A",
                  "candidate 0001 COM72: passed over: its port is not in the serial device "
                  "map (unplugged)",
                  "candidate 0002 COM71 \\\\.\\COM71: candidate",
                  "probe \\\\.\\COM71: answered 0x4B2A", "open \\\\.\\COM71 (instance 0002)"}));
  Driver().Done();
  Driver().Done();
  EXPECT_EQ(TakeTraceLines(), TraceLines({"done, \\\\.\\COM71 closed", "done, no port was open"}));

  ASSERT_EQ(InitDriver(nullptr).Ok, 1); // as "": the first present candidate, not probed
  EXPECT_EQ(TakeTraceLines(),
            TraceLines({"init parameters \"\", any display",
                        "candidate 0001 COM72: passed over: its port is not in the serial device "
                        "map (unplugged)",
                        "candidate 0002 COM71 \\\\.\\COM71: candidate",
                        "open \\\\.\\COM71 (instance 0002)"}));
}

TEST_F(Trace, ALineIsCutAtItsBoundAndKeepsItsLineEnd) {
  AttachDisplay(L"0001", Com);
  StartTraceCapture();
  std::string parameters(2 * LineChars, 'A');
  parameters[0] = '\t'; // a control character would break the line: it shows as '?'
  InitDriver(parameters.c_str());
  Lines lines = TakeTraceLines();
  ASSERT_FALSE(lines.empty());
  // The prefix and the line end as a viewer shows them, written out: the other tests build
  // their lines from driver/trace_format.h.
  const std::string head = "KORVANE: init parameters \"?AAA";
  EXPECT_EQ(lines[0].substr(0, head.size()), head);
  ASSERT_EQ(lines[0].size(), LineChars);
  EXPECT_EQ(lines[0].substr(LineChars - 2), "A\n") << "the detail cut, then the line end";
  EXPECT_EQ(lines[0].find('\n'), LineChars - 1);
  for (const std::string& line : lines)
    EXPECT_LE(line.size(), LineChars) << line;
}

// Each Windows error code that the trace names, with the name that winerror.h gives it.
struct NamedError {
  DWORD Code;
  const char* Name;
};
const NamedError NamedErrors[] = {
    {1, "ERROR_INVALID_FUNCTION"},
    {2, "ERROR_FILE_NOT_FOUND"},
    {3, "ERROR_PATH_NOT_FOUND"},
    {5, "ERROR_ACCESS_DENIED"},
    {6, "ERROR_INVALID_HANDLE"},
    {21, "ERROR_NOT_READY"},
    {22, "ERROR_BAD_COMMAND"},
    {31, "ERROR_GEN_FAILURE"},
    {32, "ERROR_SHARING_VIOLATION"},
    {50, "ERROR_NOT_SUPPORTED"},
    {87, "ERROR_INVALID_PARAMETER"},
    {121, "ERROR_SEM_TIMEOUT"},
    {170, "ERROR_BUSY"},
    {995, "ERROR_OPERATION_ABORTED"},
    {1117, "ERROR_IO_DEVICE"},
    {1167, "ERROR_DEVICE_NOT_CONNECTED"},
    {1168, "unknown"}, // ERROR_NOT_FOUND: a code that the trace does not name
    {4, "unknown"},    // ERROR_TOO_MANY_OPEN_FILES: between two that it names
};

TEST_F(Trace, AFailedCallNamesItsErrorAsWinerrorDoes) {
  for (const NamedError& row : NamedErrors) {
    BED_CASE(row.Name);
    AttachDisplay(L"0001", Com);
    FailDriverCalls(FailingCall::CreateFile, row.Code, -1);
    StartTraceCapture();
    InitResult init = InitDriver("");
    ASSERT_EQ(init.Ok, 0);
    Lines lines = TakeTraceLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), TraceLines({std::string("failed: ") + init.Text + ", error " +
                                        std::to_string(row.Code) + " (" + row.Name + ")"})[0]);
    StopFailing();
    ResetBed();
  }
}

TEST_F(Trace, NoLineForAnyCallWhileTheDisplayIsAttached) {
  AttachDisplay(L"0001", Com);
  ASSERT_EQ(InitDriver("").Ok, 1);
  StartTraceCapture();
  const DriverLibrary& api = Driver();
  const uint8_t rows[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  for (int i = 0; i < 50; ++i) {
    char text[] = "trace";
    api.Write(text);
    api.SetPosition(1, 2);
    api.SetBrightness(1);
    api.SetContrast(2);
    api.SetBacklight(i % 2);
    api.CustomChar(3, rows);
    SendFromDisplay(Com, {0x41});
    api.ReadKey(); // a key, or none if it has not arrived yet
    api.ReadKey(); // none
    api.SetGPO(1, i % 2);
    api.SetFan(1, 1);
    api.CustomCharIndex(2);
    api.DriverName();
  }
  EXPECT_EQ(TakeTraceLines(), Lines{});
  char text[] = "x";
  api.Write(text);
  EXPECT_EQ(TakeReceived(Com).back(), 'x') << "the display was attached all along";
}

} // namespace
