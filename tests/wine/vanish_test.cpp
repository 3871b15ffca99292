// The display goes away in the middle of a session, as when its cable is pulled: no entry point
// blocks longer than its timeouts allow or crashes, keys read as none, Init reports why it
// cannot open the display, and opens it again once it is back.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/bed/bed_test.h"
#include "tests/bed/elapsed.h"
#include "tests/bed/export_coverage.h"
#include "tests/wine/failure_texts.h"

namespace {

using namespace failure_texts;

const int Com = 21;
const uint8_t Rows[8] = {0x11, 0x02, 0x13, 0x04, 0x15, 0x06, 0x17, 0x1F};
const Bytes Hello = {'H', 'e', 'l', 'l', 'o'};

// An emulator command for the display's port.
std::string OnCom(const char* command, const std::string& argument = "") {
  return std::string(command) + " " + std::to_string(Com) + (argument.empty() ? "" : " ") +
         argument;
}

std::wstring DeviceName() {
  return SerialDeviceName(TestService, Com);
}

struct TimedCall {
  const char* Name;
  double BoundMs; // 0: waits for no timeout
  std::function<void()> Call;
};

// Every entry point but Init and Done, each within the timeout of what it waits for.
const std::vector<TimedCall>& TimedCalls() {
  static const DriverLibrary& api = Driver();
  static const std::vector<TimedCall> calls = {
      {"DriverName", 0, [&] { EXPECT_STREQ(api.DriverName(), "KORVANE Driver v1"); }},
      {"Usage", 0,
       [&] { EXPECT_STREQ(api.Usage(), "Either nothing or the hex ID of the device to use"); }},
      {"DefaultParameters", 0, [&] { EXPECT_STREQ(api.DefaultParameters(), ""); }},
      {"Write", WriteBoundMs(5),
       [&] {
         char text[] = "Hello";
         api.Write(text);
       }},
      {"SetPosition", WriteBoundMs(4), [&] { api.SetPosition(1, 2); }},
      {"SetBrightness", WriteBoundMs(3), [&] { api.SetBrightness(0x80); }},
      {"SetContrast", WriteBoundMs(3), [&] { api.SetContrast(0x40); }},
      {"SetBacklight on", WriteBoundMs(3), [&] { api.SetBacklight(1); }},
      {"SetBacklight off", WriteBoundMs(2), [&] { api.SetBacklight(0); }},
      {"CustomChar", WriteBoundMs(11), [&] { api.CustomChar(1, Rows); }},
      {"CustomCharIndex", 0, [&] { EXPECT_EQ(api.CustomCharIndex(2), 1u); }},
      {"ReadKey", ReadBoundMs, [&] { EXPECT_EQ(api.ReadKey(), 0xFF00u); }},
      {"SetGPO", WriteBoundMs(3), [&] { api.SetGPO(3, 1); }},
      {"SetFan", WriteBoundMs(4), [&] { api.SetFan(2, 0xC8); }},
  };
  return calls;
}

// The functions that TimedCalls leaves out, and why.
const std::vector<NotHere> NotTimed = {
    {"Init", "timed on its own, after each way of going away"},
    {"Done", "timed on its own, at the end of each way of going away"},
};

void CallEachWithinItsBound() {
  for (const TimedCall& c : TimedCalls()) {
    BED_CASE(c.Name);
    EXPECT_LT(MillisecondsFor(c.Call), c.BoundMs + BoundSlackMs);
  }
}

struct Disappearance {
  const char* Name;
  std::function<void()> Happen;
};

struct MapAfterwards {
  const char* Name;
  bool PortStaysListed;
  const char* WithoutId; // what Init("") then says
  const char* WithId;    // and Init("42")
};

class Vanish : public BedTest {};

TEST_F(Vanish, EveryFunctionHasItsBoundOrSaysWhyNot) {
  std::string fault = ExportCoverageFault("the bounds of vanish_test.cpp",
                                          RowNames(TimedCalls(), &TimedCall::Name), NotTimed);
  EXPECT_TRUE(fault.empty()) << fault;
}

TEST_F(Vanish, EntryPointsStayWithinTheirBoundsAndInitReopensTheDeviceWhenItIsBack) {
  const Disappearance disappearances[] = {
      {"unplugged between two calls", [] { Emulator(OnCom("unplug")); }},
      {"gone after the first 3 bytes of a command",
       [] {
         Emulator(OnCom("vanish", "bytes 3"));
         Driver().CustomChar(1, Rows);
       }},
      {"gone while a key read waits",
       [] {
         Emulator(OnCom("vanish", "ms 5"));
         double ms = MillisecondsFor([] { EXPECT_EQ(Driver().ReadKey(), 0xFF00u); });
         EXPECT_LT(ms, ReadBoundMs + BoundSlackMs);
       }},
  };
  const MapAfterwards maps[] = {
      {"its port still listed", true, PortBusy, IdNotFound},
      {"its port taken out of the serial device map", false, NoPorts, NoPorts},
  };
  for (const Disappearance& gone : disappearances) {
    for (const MapAfterwards& map : maps) {
      BED_CASE(std::string(gone.Name) + ", " + map.Name);
      AttachDisplay(L"0001", Com);
      InitResult opened = InitDriver("");
      ASSERT_EQ(opened.Ok, 1) << (opened.Text ? opened.Text : "");
      gone.Happen();
      ASSERT_EQ(Emulator(OnCom("present")), "no");

      // On a line with no device behind it: the first write that fails closes the port.
      CallEachWithinItsBound();
      if (!map.PortStaysListed)
        UnpublishPort(DeviceName()); // as Windows does for an unplugged port
      for (const char* parameters : {"", "42"}) {
        BED_CASE(std::string("Init \"") + parameters + "\"");
        InitResult result;
        double ms = MillisecondsFor([&] { result = InitDriver(parameters); });
        EXPECT_LT(ms, BoundSlackMs); // no probe port opens, so nothing is read
        EXPECT_EQ(result.Ok, 0);
        ASSERT_NE(result.Text, nullptr);
        EXPECT_STREQ(result.Text, *parameters ? map.WithId : map.WithoutId);
      }
      CallEachWithinItsBound(); // and after a failed Init, closed
      EXPECT_LT(MillisecondsFor([] { Driver().Done(); }), BoundSlackMs);

      // Plugged in again, on a fresh line.
      PlugDisplay(Com);
      if (!map.PortStaysListed)
        PublishPort(DeviceName(), ComName(Com));
      InitResult back = InitDriver("");
      EXPECT_EQ(back.Ok, 1) << (back.Text ? back.Text : "");
      char text[] = "Hello";
      Driver().Write(text);
      EXPECT_EQ(TakeReceived(Com), Hello);
      ResetBed();
    }
  }
}

} // namespace
