/*
 * Checks which bytes bring a display back to what the host last made it show, and when the next
 * attempt to reach a lost display is due. A test lists host calls; Remembered plays them in order
 * into a fresh memory, and Replayed runs the replay into a sink that keeps the bytes both joined
 * and send by send. Most tests compare the joined bytes, while those on the number of runs and on
 * a refusing sink look at separate sends. The attempt clock is tested by itself at the end, on
 * plain numbers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "portable/attempt_clock.h"
#include "portable/commands.h"
#include "portable/display_memory.h"
#include "tests/portable/encoder_cases.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One host call as the driver remembers it: a command from the encoders, or text.
struct Call {
  std::function<size_t(uint8_t*)> Encode; // null for text
  std::string Text;
};

Call Command(std::function<size_t(uint8_t*)> encode) {
  return {encode, ""};
}
Call Text(const std::string& text) {
  return {nullptr, text};
}
Call Position(uint8_t first, uint8_t second) {
  return Command([=](uint8_t* b) { return EncodeSetPosition(b, first, second); });
}

std::unique_ptr<DisplayMemory> Remembered(const std::vector<Call>& calls) {
  std::unique_ptr<DisplayMemory> memory(new DisplayMemory);
  std::memset(memory.get(), 0xFF, sizeof *memory); // what ForgetDisplay leaves unset shows
  ForgetDisplay(memory.get());
  // The order matters beyond the replay's own order: a command begun in one text can be finished
  // by the next call.
  for (const Call& call : calls) {
    if (call.Encode) {
      uint8_t command[MaxCommandBytes];
      // Encode is an argument here, so it has filled the buffer before RememberCommand starts. The
      // buffer is gone by the time of the replay, so the memory has to hold its own copy.
      RememberCommand(memory.get(), command, call.Encode(command));
    } else {
      // The length is passed because a text may hold zero bytes, such as the slot in FE 4E 00.
      RememberText(memory.get(), reinterpret_cast<const uint8_t*>(call.Text.data()),
                   call.Text.size());
    }
  }
  return memory;
}

// The replay as one byte string, and as the list of separate sends.
struct Replay {
  Bytes All;
  std::vector<Bytes> Sends;
};

// Expects success, as this sink takes every send. The sink captures nothing and reaches the result
// through the context pointer.
Replay Replayed(const DisplayMemory& memory) {
  Replay replay;
  EXPECT_TRUE(ReplayDisplay(
      &memory,
      [](const uint8_t* bytes, size_t count, void* context) {
        Replay* r = static_cast<Replay*>(context);
        r->All.insert(r->All.end(), bytes, bytes + count);
        r->Sends.emplace_back(bytes, bytes + count);
        return true;
      },
      &replay));
  return replay;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts)
    all.insert(all.end(), p.begin(), p.end());
  return all;
}

Bytes B(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

// The two patterns differ in every row, so a replay of the wrong definition shows.
const uint8_t RowsA[8] = {1, 2, 3, 4, 5, 6, 7, 8};
const uint8_t RowsB[8] = {8, 7, 6, 5, 4, 3, 2, 1};

struct MemoryCase {
  const char* Name;
  std::vector<Call> Calls;
  Bytes Expected;
};

// Has to stay longer than RememberedRunBytes, or the case for the bound would cut nothing.
const std::string Long300(300, 'L');

// Sent once, ahead of the first text run; a first run at (1, 1) gets no second position command.
// Replays of settings alone go without it.
const Bytes HomePosition = {0xFE, 0x47, 1, 1};

TEST(DisplayMemory, ReplaysWhatTheDisplayShowsInTheHostsOrder) {
  // A setting takes its place in the order when last made, a text run when it starts: in abc FE 46
  // xy the run began before the command, so abcxy goes out first. The host counts slots from 1 and
  // the wire from 0, so slot 0 wraps to 0xFF. Where text ending in FE 98 meets FE 47 03 04, the FE
  // becomes the brightness and 47 03 04 become text. In the last case 255 x and the N make 256
  // bytes: the unknown command between them takes no room, and the rest is dropped.
  const MemoryCase cases[] = {
      {"nothing remembered", {}, {}},
      {"the ID query leaves nothing", {Command(EncodeIdQuery)}, {}},
      {"each slot's last definition, in the order of the last definitions",
       {Command([](uint8_t* b) { return EncodeCustomChar(b, 1, RowsA); }),
        Command([](uint8_t* b) { return EncodeCustomChar(b, 2, RowsA); }),
        Command([](uint8_t* b) { return EncodeCustomChar(b, 1, RowsB); })},
       Cat({{0xFE, 0x4E, 1, 1, 2, 3, 4, 5, 6, 7, 8}, {0xFE, 0x4E, 0, 8, 7, 6, 5, 4, 3, 2, 1}})},
      {"a slot past the eighth goes out as it came",
       {Command([](uint8_t* b) { return EncodeCustomChar(b, 0, RowsA); })},
       {0xFE, 0x4E, 0xFF, 1, 2, 3, 4, 5, 6, 7, 8}},
      {"only the settings that were made, the last of each, in the order of the last",
       {Command([](uint8_t* b) { return EncodeSetFan(b, 9, 1); }),
        Command([](uint8_t* b) { return EncodeSetOutput(b, 5, 1); }),
        Command([](uint8_t* b) { return EncodeSetBacklight(b, 0); }),
        Command([](uint8_t* b) { return EncodeSetBrightness(b, 10); }),
        Command([](uint8_t* b) { return EncodeSetBrightness(b, 20); }),
        Command([](uint8_t* b) { return EncodeSetOutput(b, 2, 0); }),
        Command([](uint8_t* b) { return EncodeSetFan(b, 1, 7); }),
        Command([](uint8_t* b) { return EncodeSetOutput(b, 5, 0); }),
        Command([](uint8_t* b) { return EncodeSetFan(b, 9, 2); })},
       {0xFE, 0x46, 0xFE, 0x98, 20, 0xFE, 0x56, 2, 0xFE, 0xC0, 1, 7, 0xFE, 0x56, 5, 0xFE, 0xC0, 9,
        2}},
      {"backlight on, contrast",
       {Command([](uint8_t* b) { return EncodeSetBacklight(b, 0x80); }),
        Command([](uint8_t* b) { return EncodeSetContrast(b, 0); })},
       {0xFE, 0x42, 0x00, 0xFE, 0x50, 0}},
      {"text before any position from home, then text from positions, oldest first",
       {Text("ab"), Position(1, 2), Text("cd"), Text("ef"), Position(3, 1), Text("g")},
       Cat({HomePosition, B("ab"), {0xFE, 0x47, 1, 2}, B("cdef"), {0xFE, 0x47, 3, 1}, B("g")})},
      {"the first run starts from home wherever it is placed",
       {Position(7, 2), Text("x")},
       Cat({HomePosition, {0xFE, 0x47, 7, 2}, B("x")})},
      {"a position with no text behind it gives way to the next one, the last one stays",
       {Position(1, 1), Position(2, 2), Text("x"), Position(4, 4), Position(5, 3)},
       Cat({HomePosition, {0xFE, 0x47, 2, 2}, B("x"), {0xFE, 0x47, 5, 3}})},
      {"text drawn over from the same position, as long or longer, replaces the old",
       {Position(1, 1), Text("old"), Position(1, 2), Text("keep"), Position(1, 1), Text("new!")},
       Cat({HomePosition, {0xFE, 0x47, 1, 2}, B("keep"), {0xFE, 0x47, 1, 1}, B("new!")})},
      {"shorter text from the same position leaves the rest of the old",
       {Position(1, 1), Text("longer"), Position(1, 1), Text("ab")},
       Cat({HomePosition, B("longer"), {0xFE, 0x47, 1, 1}, B("ab")})},
      {"commands inside text are kept as themselves, a position inside text starts a run",
       {Position(1, 1), Text("abc\xFE\x46xy\xFE\x47\x02\x03z")},
       Cat({HomePosition, B("abcxy"), {0xFE, 0x46}, {0xFE, 0x47, 2, 3}, B("z")})},
      {"a command inside text and the same command through its function keep their order",
       {Text("Dim\xFE\x98\x10"), Command([](uint8_t* b) { return EncodeSetBrightness(b, 200); }),
        Command([](uint8_t* b) { return EncodeCustomChar(b, 1, RowsA); }),
        Text(std::string("\xFE\x4E\x00\x08\x07\x06\x05\x04\x03\x02\x01", 11))},
       Cat({HomePosition, B("Dim"), {0xFE, 0x98, 200}, {0xFE, 0x4E, 0, 8, 7, 6, 5, 4, 3, 2, 1}})},
      {"unknown commands leave nothing, also a prefix after a prefix",
       {Text("a\xFE\x58"
             "b\xFE\xFE"
             "c")},
       Cat({HomePosition, B("abc")})},
      {"a command split over calls, and one left unfinished at the end",
       {Text("a\xFE"), Text("\x98"),
        Text("\x05"
             "b\xFE\xC0\x01")},
       Cat({HomePosition, B("ab"), {0xFE, 0x98, 5}, {0xFE, 0xC0, 1}})},
      {"a function's command that finishes text's command is read as the display reads it",
       {Text("a\xFE\x98"), Command([](uint8_t* b) { return EncodeSetPosition(b, 3, 4); })},
       Cat({HomePosition, B("a\x47\x03\x04"), {0xFE, 0x98, 0xFE}})},
      {"text past a run's bound is not kept, commands after it are",
       {Position(1, 1), Text(Long300 + "\xFE\x98\x10")},
       Cat({HomePosition, Bytes(RememberedRunBytes, 'L'), {0xFE, 0x98, 0x10}})},
      {"the bound never cuts a command",
       {Text(std::string(255, 'x') + "\xFE\x58Next")},
       Cat({HomePosition, Bytes(255, 'x'), B("N")})},
  };
  for (const MemoryCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Replayed(*Remembered(c.Calls)).All, c.Expected);
  }
}

// Every command that sets something comes back as its encoder built it, sent through its
// function or inside text: the table's row tells the memory how many bytes to read, which place
// they set and which to keep.
TEST(DisplayMemory, EachSettingCommandComesBackAsItsEncoderBuiltIt) {
  for (const EncoderCase& c : EncoderCases()) {
    uint8_t command[MaxCommandBytes];
    const size_t count = c.Encode(command);
    // Byte 0 is the 0xFE prefix, byte 1 the code that the table is searched by.
    const CommandRow* row = FindCommand(command[1]);
    ASSERT_NE(row, nullptr) << c.Call;
    if (row->Places == 0)
      continue; // the position and the ID query: the other tests
    const Bytes built(command, command + count);
    const std::string text(built.begin(), built.end());
    // No home position is wanted here, as a command alone starts no text run. In the third check a
    // count one too long would swallow the z, and one too short would leave an argument in the
    // text.
    EXPECT_EQ(Replayed(*Remembered({Command(c.Encode)})).All, built) << c.Call;
    EXPECT_EQ(Replayed(*Remembered({Text(text)})).All, built) << c.Call << " inside text";
    // Read by the table's count, the text after it stays text.
    EXPECT_EQ(Replayed(*Remembered({Text(text + "z")})).All, Cat({built, HomePosition, B("z")}))
        << c.Call << " inside text, then text";
  }
}

TEST(DisplayMemory, KeepsTheNewestRunsWhenFull) {
  std::vector<Call> calls;
  for (int i = 0; i < RememberedRuns + 3; ++i) {
    // The first byte differs for each i, so none of these runs covers another: they can leave only
    // by being pushed out.
    calls.push_back(Position(static_cast<uint8_t>(i), 1));
    calls.push_back(Text(std::string(1, static_cast<char>('a' + i % 26))));
    // Drawn over at once: these never push a run out.
    calls.push_back(Position(1, 9));
    calls.push_back(Text(std::string(1, static_cast<char>('A' + i % 26))));
  }
  // The loop starts RememberedRuns + 3 runs at (i, 1). Those for i = 0 to 3 are gone, which leaves
  // RememberedRuns - 1 of them and the one at (1, 9). Each run is two sends, its position and its
  // text.
  Replay replay = Replayed(*Remembered(calls));
  // Of the runs at (1, 9) only the last is left; a run starts before its text can show that it
  // covers an older one, so each of the last four starts pushed the oldest out while 65 were
  // kept. The first run left goes behind the home position.
  ASSERT_EQ(replay.Sends.size(), 1 + 2u * RememberedRuns);
  EXPECT_EQ(replay.Sends[0], HomePosition);
  EXPECT_EQ(replay.Sends[1], (Bytes{0xFE, 0x47, 4, 1}));
  EXPECT_EQ(replay.Sends[replay.Sends.size() - 3],
            B(std::string(1, 'a' + (RememberedRuns + 2) % 26)));
  EXPECT_EQ(replay.Sends[replay.Sends.size() - 2], (Bytes{0xFE, 0x47, 1, 9}));
  EXPECT_EQ(replay.Sends.back(), B(std::string(1, 'A' + (RememberedRuns + 2) % 26)));
}

TEST(DisplayMemory, ForgetsEverythingAndStopsWhenTheSinkDoes) {
  std::unique_ptr<DisplayMemory> memory = Remembered(
      {Command([](uint8_t* b) { return EncodeSetBrightness(b, 1); }), Position(1, 1), Text("abc")});
  // The sink takes the first send, the brightness, and refuses the second, the home position; the
  // text must then not be sent at all.
  int sends = 0;
  EXPECT_FALSE(ReplayDisplay(
      memory.get(), [](const uint8_t*, size_t, void* n) { return ++*static_cast<int*>(n) < 2; },
      &sends));
  EXPECT_EQ(sends, 2);
  memory = Remembered({Text("a\xFE\x4E\x01\x02")});
  // The sends are the home position, the a and the unfinished FE 4E 01 02, so refusing even the
  // last one must make the replay fail. The assignment in the argument resets the counter before
  // the replay starts.
  EXPECT_FALSE(ReplayDisplay(
      memory.get(), [](const uint8_t*, size_t, void* n) { return ++*static_cast<int*>(n) < 3; },
      &(sends = 0)));
  EXPECT_EQ(sends, 3) << "the unfinished command is sent last";
  // The unfinished command has to go too, or it would still be sent here.
  ForgetDisplay(memory.get());
  EXPECT_EQ(Replayed(*memory).All, Bytes{});
}

TEST(AttemptClock, OnceAtTheLossThenOnceASecondAcrossTheWrap) {
  struct Case {
    bool Attempted;
    uint32_t Last, Now;
    bool Due;
  };
  // With no attempt made yet one is due at once, even when both times are equal; after that, from
  // 1000 ms on. Across the wrap the time passed is the unsigned 32-bit difference: 0x1E7 -
  // 0xFFFFFE00 = 0x3E7, which is 999, and one more makes 1000.
  const Case cases[] = {
      {false, 0, 0, true},
      {false, 12345, 12345, true},
      {true, 1000, 1999, false},
      {true, 1000, 2000, true},
      {true, 0xFFFFFE00u, 0x000001E7u, false}, // 999 ms, the counter wrapped
      {true, 0xFFFFFE00u, 0x000001E8u, true},
      {true, 5000, 5000, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AttemptIsDue(c.Attempted, c.Last, c.Now), c.Due)
        << c.Attempted << " " << c.Last << " " << c.Now;
}

} // namespace
