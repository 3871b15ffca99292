/*
 * Checks the emulator's two parsers: the decoder that splits the bytes sent to the display into
 * text and commands, and the reader of the answer mode's text form. Decode carries the byte
 * streams through the decoder and gathers the events in order.
 */
#include <gtest/gtest.h>

#include "emulator/command_decoder.h"
#include "emulator/emulated_device.h"

namespace {

using namespace emulator;

// The flush at the end turns what is still pending, such as a last run of text or an unfinished
// command, into events.
std::vector<DecodedEvent> Decode(const std::vector<uint8_t>& bytes) {
  CommandDecoder decoder;
  std::vector<DecodedEvent> events;
  for (uint8_t b : bytes)
    DecodeByte(decoder, b, events);
  FlushPending(decoder, events);
  return events;
}

TEST(CommandDecoder, SplitsTextAndCommandsByTheirParameterCounts) {
  // A position whose parameters look like an ID query must not be taken for one.
  auto events = Decode({'A', 0xFE, 0x47, 0xFE, 0x35, 0xFE, 0x35, 0xFE, 0x46, 'B'});
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[0].Kind, EventKind::Text);
  EXPECT_EQ(events[1].Kind, EventKind::Command);
  EXPECT_EQ(events[1].Command, 0x47);
  EXPECT_EQ(events[1].Bytes, (std::vector<uint8_t>{0xFE, 0x35}));
  EXPECT_EQ(events[2].Command, 0x35);
  EXPECT_EQ(events[3].Command, 0x46);
  EXPECT_EQ(events[4].Bytes, (std::vector<uint8_t>{'B'}));
}

TEST(CommandDecoder, ReportsUnknownAndTruncatedCommands) {
  // After the unknown 0x01 decoding goes on with 'x' as text. 0x4E takes a slot and eight rows, so
  // two bytes leave it truncated.
  auto events = Decode({0xFE, 0x01, 'x', 0xFE, 0x4E, 0x00, 0x1F});
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].Kind, EventKind::Unknown);
  EXPECT_EQ(events[0].Command, 0x01);
  EXPECT_EQ(events[1].Kind, EventKind::Text);
  EXPECT_EQ(events[2].Kind, EventKind::Truncated);
  EXPECT_EQ(events[2].Command, 0x4E);
  EXPECT_EQ(events[2].Bytes, (std::vector<uint8_t>{0x00, 0x1F}));
}

TEST(AnswerMode, ParsesEveryForm) {
  AnswerMode mode;
  ASSERT_TRUE(ParseAnswerMode("id=012A", mode));
  EXPECT_EQ(mode.How, AnswerMode::Kind::Id);
  EXPECT_EQ(mode.Id, 0x12A);
  // The ID is read as hexadecimal, the delay as decimal.
  ASSERT_TRUE(ParseAnswerMode("id=0042,late=50", mode));
  EXPECT_EQ(mode.DelayMs, 50);
  ASSERT_TRUE(ParseAnswerMode("short=2A", mode));
  EXPECT_EQ(mode.How, AnswerMode::Kind::OneByte);
  ASSERT_TRUE(ParseAnswerMode("silent", mode));
  EXPECT_EQ(mode.How, AnswerMode::Kind::Silent);
  // 10000 in hexadecimal is one more than 16 bits hold.
  EXPECT_FALSE(ParseAnswerMode("id=10000", mode));
  EXPECT_FALSE(ParseAnswerMode("id=", mode));
  EXPECT_FALSE(ParseAnswerMode("loud", mode));
  EXPECT_FALSE(ParseAnswerMode("late=x", mode));
}

} // namespace
