// The display's core in a time of the test's own: what it sends, and when, is exact to the
// millisecond, with no line and no clock of the machine's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emulator/device_core.h"

namespace {

using namespace emulator;

// The far side of the line: every piece the device sent, with the test's time when it went.
struct Wire {
  DeviceTime Now = 0;
  std::vector<std::pair<DeviceTime, std::string>> Sent;
  std::vector<std::string> Problems;

  DeviceLink Link() {
    DeviceLink link;
    link.Context = this;
    link.Send = [](void* context, const uint8_t* bytes, size_t count) {
      Wire& wire = *static_cast<Wire*>(context);
      wire.Sent.push_back({wire.Now, std::string(bytes, bytes + count)});
    };
    link.Problem = [](void* context, const std::string& problem) {
      static_cast<Wire*>(context)->Problems.push_back(problem);
    };
    return link;
  }
  void Receive(DeviceCore& device, const std::vector<uint8_t>& bytes, DeviceTime now) {
    Now = now;
    for (uint8_t b : bytes)
      ReceiveByte(device, b, now, Link());
  }
  void Service(DeviceCore& device, DeviceTime now) {
    Now = now;
    ServiceDevice(device, now, Link());
  }
};

const DeviceTime Never = 1'000'000'000;

TEST(DeviceCore, CutsACommandShortAfterTheGapOfSilenceAndNotBefore) {
  // A position command whose row comes 150 ms after its column is whole; one whose row never
  // comes is cut short 200 ms after its last byte, not at 199.
  DeviceCore device;
  Wire wire;
  wire.Receive(device, {0xFE, 0x47, 0x03}, 1000);
  wire.Receive(device, {0x02}, 1150);
  wire.Service(device, 1400);
  EXPECT_EQ(device.Screen.CursorColumn, 2);
  EXPECT_EQ(device.Screen.CursorRow, 1);
  EXPECT_EQ(NextDeviceDeadline(device, Never), Never) << "nothing is half-way";

  wire.Receive(device, {0xFE, 0x47}, 2000);
  wire.Receive(device, {0x05}, 2100);
  EXPECT_EQ(NextDeviceDeadline(device, Never), 2100 + TruncationGapMs);
  wire.Service(device, 2299);
  EXPECT_TRUE(wire.Problems.empty()) << "cut short 199 ms after its last byte";
  EXPECT_EQ(device.Events.size(), 1u);
  wire.Service(device, 2300);
  ASSERT_EQ(device.Events.size(), 2u);
  EXPECT_EQ(device.Events[1].Kind, EventKind::Truncated);
  EXPECT_EQ(device.Events[1].Bytes, std::vector<uint8_t>{0x05});
  EXPECT_EQ(wire.Problems, std::vector<std::string>{"FE 47 05 cut short"});
  EXPECT_EQ(device.Screen.Problems, wire.Problems);
  EXPECT_EQ(NextDeviceDeadline(device, Never), Never);

  // The next byte is text again, at the cursor that the cut-short command left alone.
  wire.Receive(device, {'x'}, 2400);
  EXPECT_EQ(CellAt(device.Screen, 1, 2), 'x');
  EXPECT_TRUE(wire.Sent.empty()) << "the device answers nothing here";
  EXPECT_EQ(device.ReceivedCount, 8);
  EXPECT_EQ(device.Received.size(), 8u);
}

TEST(DeviceCore, AnswersTheIdQueryAsToldAndALateAnswerExactlyAtItsTime) {
  struct Case {
    const char* Mode;
    std::string Answer; // what goes out, at 500 + its delay
  };
  const Case cases[] = {
      {"id=012A", "\x2A\x01"},
      {"short=2A", "\x2A"},
      {"id=0042,late=50", std::string("\x42\x00", 2)},
      {"short=07,late=1", "\x07"},
      {"silent", ""},
  };
  for (const Case& c : cases) {
    DeviceCore device;
    ASSERT_TRUE(ParseAnswerMode(c.Mode, device.Answer)) << c.Mode;
    const DeviceTime due = 500 + device.Answer.DelayMs;
    Wire wire;
    wire.Receive(device, {'a', 0xFE, 0x35, 'b'}, 500);
    if (device.Answer.DelayMs == 0) {
      // Sent at once, by the byte that completed the query.
      std::vector<std::pair<DeviceTime, std::string>> sent;
      if (!c.Answer.empty())
        sent.push_back({500, c.Answer});
      EXPECT_EQ(wire.Sent, sent) << c.Mode;
      EXPECT_EQ(NextDeviceDeadline(device, Never), Never) << c.Mode;
      continue;
    }
    EXPECT_EQ(NextDeviceDeadline(device, Never), due) << c.Mode;
    wire.Service(device, due - 1);
    EXPECT_TRUE(wire.Sent.empty()) << c.Mode << ": sent before its time";
    wire.Service(device, due);
    EXPECT_EQ(wire.Sent, (std::vector<std::pair<DeviceTime, std::string>>{{due, c.Answer}}))
        << c.Mode;
    wire.Service(device, due + 1000);
    EXPECT_EQ(wire.Sent.size(), 1u) << c.Mode << ": sent once";
  }
}

TEST(DeviceCore, SendsScheduledBytesInTheOrderOfTheirTimesThenOfTheirScheduling) {
  DeviceCore device;
  Wire wire;
  ScheduleBytes(device, 200, {'b'});
  ScheduleBytes(device, 300, {'d'});
  ScheduleBytes(device, 100, {'a'});
  ScheduleBytes(device, 200, {'c'});
  ScheduleBytes(device, 150, {});
  EXPECT_EQ(NextDeviceDeadline(device, Never), 100);
  EXPECT_EQ(NextDeviceDeadline(device, 50), 50) << "the fallback when it comes first";
  wire.Service(device, 99);
  EXPECT_TRUE(wire.Sent.empty());
  wire.Service(device, 250);
  EXPECT_EQ(wire.Sent,
            (std::vector<std::pair<DeviceTime, std::string>>{{250, "a"}, {250, "b"}, {250, "c"}}))
      << "an empty piece sends nothing";
  EXPECT_EQ(NextDeviceDeadline(device, Never), 300);
  wire.Service(device, 300);
  EXPECT_EQ(wire.Sent.back(), (std::pair<DeviceTime, std::string>{300, "d"}));
  EXPECT_TRUE(device.Outgoing.empty());

  // The stream: a chunk now and every interval after.
  device.Streaming = true;
  device.NextStreamAt = 400;
  wire.Service(device, 400);
  wire.Service(device, 400 + StreamIntervalMs - 1);
  wire.Service(device, 400 + StreamIntervalMs);
  ASSERT_EQ(wire.Sent.size(), 6u);
  EXPECT_EQ(wire.Sent[4], (std::pair<DeviceTime, std::string>{400, std::string(StreamChunk, 'U')}));
  EXPECT_EQ(wire.Sent[5].first, 400 + StreamIntervalMs);
}

TEST(DeviceCore, DropLineStopsSendingAndKeepsTheScreenAndTheHalfCommand) {
  DeviceCore device;
  ASSERT_TRUE(ParseAnswerMode("id=0042,late=100", device.Answer));
  Wire wire;
  wire.Receive(device, {'h', 'i', 0xFE, 0x35, 0xFE, 0x47}, 1000);
  ScheduleBytes(device, 1050, {'k'});
  device.Streaming = true;
  device.NextStreamAt = 1010;
  wire.Service(device, 1010);
  ASSERT_EQ(wire.Sent.size(), 1u) << "the stream runs before the line drops";

  DropLine(device);
  EXPECT_TRUE(device.Outgoing.empty());
  EXPECT_FALSE(device.Streaming);
  EXPECT_EQ(NextDeviceDeadline(device, Never), 1000 + TruncationGapMs) << "the half command";
  for (DeviceTime now = 1011; now <= 1300; now += 17)
    wire.Service(device, now);
  EXPECT_EQ(wire.Sent.size(), 1u) << "nothing goes out after DropLine";
  EXPECT_EQ(CellAt(device.Screen, 0, 1), 'i');
  EXPECT_EQ(wire.Problems, std::vector<std::string>{"FE 47 cut short"});
}

TEST(DeviceCore, PowerCycleBlanksTheScreenAtItsSizeAndForgetsWhatWasUnderWay) {
  DeviceCore device;
  device.Screen = MakeScreen(2, 16);
  Wire wire;
  // Text, the backlight off, a custom character, and a position half-received.
  wire.Receive(device,
               {'h', 'i', 0xFE, 0x46, 0xFE, 0x4E, 0x01, 1, 2, 3, 4, 5, 6, 7, 8, 0xFE, 0x47, 0x05},
               100);
  ScheduleBytes(device, 150, {'k'});
  device.Streaming = true;
  ASSERT_EQ(CellAt(device.Screen, 0, 1), 'i');
  ASSERT_FALSE(device.Screen.Backlight);
  ASSERT_EQ(device.Screen.Slots[1][0], 1);

  PowerCycle(device);
  const DisplayScreen blank = MakeScreen(2, 16);
  EXPECT_EQ(device.Screen.Rows, 2);
  EXPECT_EQ(device.Screen.Columns, 16);
  EXPECT_EQ(device.Screen.Cells, blank.Cells);
  EXPECT_EQ(device.Screen.Slots, blank.Slots);
  EXPECT_TRUE(device.Screen.Backlight);
  EXPECT_TRUE(device.Outgoing.empty());
  EXPECT_FALSE(device.Streaming);
  EXPECT_EQ(NextDeviceDeadline(device, Never), Never) << "nothing half-received";
  EXPECT_EQ(device.ReceivedCount, 18) << "the record stays";
  EXPECT_EQ(device.Received.size(), 18u);

  // A fresh decoder: the next bytes are text at home, not the rest of the old command.
  wire.Receive(device, {'A', 'B'}, 500);
  EXPECT_EQ(CellAt(device.Screen, 0, 0), 'A');
  EXPECT_EQ(CellAt(device.Screen, 0, 1), 'B');

  // Without a record the device still counts and shows what it receives.
  device.KeepRecord = false;
  const size_t events = device.Events.size();
  wire.Receive(device, {0xFE, 0x47, 0x01, 0x02, 'C'}, 600);
  EXPECT_EQ(CellAt(device.Screen, 1, 0), 'C');
  EXPECT_EQ(device.ReceivedCount, 25);
  EXPECT_EQ(device.Received.size(), 20u);
  EXPECT_EQ(device.Events.size(), events);
}

} // namespace
