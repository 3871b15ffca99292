/*
 * Checks how the emulated display reads its input: the decoder that splits a byte stream into
 * events, and the parser of the answer-mode text. The decoder tests share a helper that sends the
 * bytes through a single decoder and then flushes it, so that a command still waiting for
 * parameters gives an event too. The parser test starts each case from the same preset mode, so a
 * field left unwritten shows.
 */
#include <gtest/gtest.h>

#include "emulator/command_decoder.h"
#include "emulator/device_core.h"

namespace {

using namespace emulator;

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
  // FE 47 takes the next two bytes whatever they are, so the first FE 35 is its parameters and the
  // second is the ID query: A, 47, 35, 46 and B make five.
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
  using Kind = AnswerMode::Kind;
  struct Case {
    const char* Text;
    Kind How;
    uint16_t Id;
    int DelayMs;
  };
  // The digits of id and short are hexadecimal, those of late decimal, and the parts come in
  // either order. An accepted text also resets what it does not name: "silent" must turn the
  // preset id and delay into 0.
  const Case parsed[] = {
      {"id=012A", Kind::Id, 0x12A, 0},         {"id=FFFF", Kind::Id, 0xFFFF, 0},
      {"id=0042,late=50", Kind::Id, 0x42, 50}, {"late=50,id=0042", Kind::Id, 0x42, 50},
      {"short=2A", Kind::OneByte, 0x2A, 0},    {"short=2A,late=300", Kind::OneByte, 0x2A, 300},
      {"silent", Kind::Silent, 0, 0},
  };
  // Among these are a value one digit too long for 16 bits or for a byte, missing or wrong digits,
  // a value where none belongs, and a trailing comma.
  const char* const refused[] = {"id=10000", "id=",    "id=12G",   "short=100", "silent=1",
                                 "loud",     "late=x", "id=0042,", ""};
  // A mode that no text above parses to, so that a field left as it was shows.
  AnswerMode before;
  before.How = Kind::OneByte;
  before.Id = 0x5A5A;
  before.DelayMs = 77;
  for (const Case& c : parsed) {
    AnswerMode mode = before;
    EXPECT_TRUE(ParseAnswerMode(c.Text, mode)) << c.Text;
    EXPECT_EQ(mode.How, c.How) << c.Text;
    EXPECT_EQ(mode.Id, c.Id) << c.Text;
    EXPECT_EQ(mode.DelayMs, c.DelayMs) << c.Text;
  }
  for (const char* text : refused) {
    AnswerMode mode = before;
    EXPECT_FALSE(ParseAnswerMode(text, mode)) << text;
    EXPECT_EQ(mode.How, before.How) << "a refused text changes nothing: " << text;
    EXPECT_EQ(mode.Id, before.Id) << text;
    EXPECT_EQ(mode.DelayMs, before.DelayMs) << text;
  }
}

} // namespace
