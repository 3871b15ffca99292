// The restore, set against the emulator's screen model: random host calls (text that may hold
// command bytes, custom character codes and split commands; positions on and off the screen;
// definitions, settings, outputs, fans) go to the display as the driver sends them, and to the
// remembered screen. Now and then the display loses power (a fresh model) or stays attached
// (the same model) while its port fails, with or without the last call's bytes, and gets the
// replay; from then on it takes the calls again. Whenever the calls stayed within the memory's
// bounds (followed here on the fuzzer's own, from the screen model's reading of the line), the
// display's screen, settings, slots, outputs, fans, cursor and line state must be those of a
// display that got every call; and after every write of the replay, its settings must be those
// of the host's order (ReplayWatch), so that a replay that sends the same bytes in another order
// fails too.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "portable/display_memory.h"
#include "emulator/command_decoder.h"
#include "emulator/display_screen.h"
#include "portable/commands.h"
#include "portable/custom_chars.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Model {
  emulator::DisplayScreen Screen;
  emulator::CommandDecoder Decoder;
};

Model Fresh(int rows, int columns) {
  return Model{emulator::MakeScreen(rows, columns), emulator::CommandDecoder{}};
}

// Feeds `bytes` to `model`; returns what they meant.
std::vector<emulator::DecodedEvent> Feed(Model& model, const uint8_t* bytes, size_t count) {
  std::vector<emulator::DecodedEvent> events;
  for (size_t i = 0; i < count; ++i) {
    size_t first = events.size();
    emulator::DecodeByte(model.Decoder, bytes[i], events);
    for (size_t e = first; e < events.size(); ++e)
      emulator::ApplyEvent(model.Screen, events[e]);
  }
  return events;
}

// The memory's bounds as its header states them, followed from the line as the display reads
// it. Exact stays true while the calls are within them.
struct Bounds {
  struct Run {
    uint8_t Column, Row;
    bool OnScreen;
    size_t Length;
  };
  int Rows, Columns;
  std::vector<Run> Runs; // oldest first
  bool Exact = true;

  bool OnScreen(uint8_t first, uint8_t second) const {
    return first >= 1 && first <= Columns && second >= 1 && second <= Rows;
  }

  void DropCovered() {
    const Run newest = Runs.back();
    for (size_t i = 0; i + 1 < Runs.size();) {
      const Run& older = Runs[i];
      if (older.Column == newest.Column && older.Row == newest.Row &&
          older.Length <= newest.Length) {
        if (!older.OnScreen || !Runs[i + 1].OnScreen)
          Exact = false;
        Runs.erase(Runs.begin() + static_cast<long>(i));
      } else {
        ++i;
      }
    }
  }

  void Position(uint8_t first, uint8_t second) {
    Run run{first, second, OnScreen(first, second), 0};
    if (!Runs.empty() && Runs.back().Length == 0) {
      if (Runs.back().OnScreen && !run.OnScreen)
        Exact = false;
      Runs.back() = run;
      return;
    }
    if (Runs.size() == RememberedRuns + 1) {
      Exact = false;
      Runs.erase(Runs.begin());
    }
    Runs.push_back(run);
  }

  void Text() {
    if (Runs.empty())
      Runs.push_back(Run{1, 1, true, 0});
    if (++Runs.back().Length > RememberedRunBytes)
      Exact = false;
    DropCovered();
  }

  void Follow(const std::vector<emulator::DecodedEvent>& events) {
    for (const emulator::DecodedEvent& event : events) {
      if (event.Kind == emulator::EventKind::Text)
        Text();
      else if (event.Kind == emulator::EventKind::Command && event.Command == emulator::SetPosition)
        Position(event.Bytes[0], event.Bytes[1]);
    }
  }
};

// What a restore is compared by, and the longest sequence tried.
size_t LongestSequence = 0;
long ComparedRestores = 0;

void Report() {
  std::fprintf(stderr, "restore_fuzzer: longest sequence %zu calls, %ld restores compared\n",
               LongestSequence, ComparedRestores);
}

std::string Describe(const Model& model) {
  const emulator::DisplayScreen& s = model.Screen;
  std::string text;
  for (int row = 0; row < s.Rows; ++row) {
    for (int column = 0; column < s.Columns; ++column) {
      char cell[4];
      std::snprintf(cell, sizeof cell, "%02X", emulator::CellAt(s, row, column));
      text += cell;
    }
    text += "\n";
  }
  text += "cursor " + std::to_string(s.CursorColumn + 1) + "," + std::to_string(s.CursorRow + 1);
  text += " backlight " + std::to_string(s.Backlight) + " brightness " +
          std::to_string(s.Brightness) + " contrast " + std::to_string(s.Contrast);
  for (const auto& [output, on] : s.Outputs)
    text += " out" + std::to_string(output) + "=" + std::to_string(on);
  for (const auto& [fan, value] : s.Fans)
    text += " fan" + std::to_string(fan) + "=" + std::to_string(value);
  for (const emulator::SlotPattern& slot : s.Slots) {
    text += " slot";
    for (uint8_t row : slot)
      text += " " + std::to_string(row);
  }
  const emulator::CommandDecoder& d = model.Decoder;
  text += " line " + std::to_string(static_cast<int>(d.Current));
  if (d.Current == emulator::CommandDecoder::State::Parameters) {
    text += " command " + std::to_string(d.Command) + " needs " + std::to_string(d.Needed);
    for (uint8_t b : d.Parameters)
      text += " " + std::to_string(b);
  }
  return text;
}

void ExpectSame(const Model& host, const Model& display, const char* when, size_t call) {
  std::string wanted = Describe(host), got = Describe(display);
  if (wanted == got)
    return;
  std::fprintf(stderr, "restored display differs %s, call %zu\nwanted:\n%s\ngot:\n%s\n", when, call,
               wanted.c_str(), got.c_str());
  std::abort();
}

// A text byte as a host might write it: letters, custom character codes (8 for slot 0), the
// command prefix, command bytes, anything but the terminator.
char TextByte(FuzzedDataProvider& input) {
  switch (input.ConsumeIntegralInRange<int>(0, 7)) {
  case 0:
  case 1:
  case 2:
    return static_cast<char>('a' + input.ConsumeIntegralInRange<int>(0, 25));
  case 3:
    return static_cast<char>(input.ConsumeIntegralInRange<int>(1, 8));
  case 4:
  case 5:
    return static_cast<char>(0xFE);
  case 6: {
    // A command of the table, an unknown one or a second prefix.
    size_t pick = input.ConsumeIntegralInRange<size_t>(0, CommandCount + 1);
    return static_cast<char>(pick < CommandCount    ? Commands[pick].Byte
                             : pick == CommandCount ? 0x58
                                                    : 0xFE);
  }
  default:
    return static_cast<char>(input.ConsumeIntegralInRange<int>(1, 255));
  }
}

// The bytes of one host call, built as the DLL builds them.
Bytes NextCall(FuzzedDataProvider& input, int rows, int columns) {
  uint8_t command[MaxCommandBytes];
  size_t count = 0;
  switch (input.ConsumeIntegralInRange<int>(0, 9)) {
  case 0:
  case 1:
  case 2: {
    size_t length = input.ConsumeIntegralInRange<int>(0, 15) == 0
                        ? input.ConsumeIntegralInRange<size_t>(0, 300)
                        : input.ConsumeIntegralInRange<size_t>(0, 12);
    std::string text;
    for (size_t i = 0; i < length; ++i)
      text += TextByte(input);
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    size_t sent = PrepareTextForDevice(buffer.data());
    return Bytes(buffer.begin(), buffer.begin() + static_cast<long>(sent));
  }
  case 3:
  case 4: {
    // Mostly on the screen, a few places often, so that text is drawn over.
    uint8_t first = input.ConsumeIntegralInRange<uint8_t>(0, static_cast<uint8_t>(columns + 1));
    uint8_t second = input.ConsumeIntegralInRange<uint8_t>(0, static_cast<uint8_t>(rows + 1));
    if (input.ConsumeIntegralInRange<int>(0, 31) == 0)
      first = input.ConsumeIntegral<uint8_t>();
    count = EncodeSetPosition(command, first, second);
    break;
  }
  case 5:
    switch (input.ConsumeIntegralInRange<int>(0, 2)) {
    case 0:
      count = EncodeSetBrightness(command, input.ConsumeIntegral<uint8_t>());
      break;
    case 1:
      count = EncodeSetContrast(command, input.ConsumeIntegral<uint8_t>());
      break;
    default:
      count = EncodeSetBacklight(command, input.ConsumeIntegralInRange<uint8_t>(0, 2));
      break;
    }
    break;
  case 6: {
    uint8_t rowBytes[CustomCharRows];
    for (uint8_t& row : rowBytes)
      row = input.ConsumeIntegral<uint8_t>();
    count = EncodeCustomChar(command, input.ConsumeIntegralInRange<uint8_t>(0, 9), rowBytes);
    break;
  }
  case 7:
    count = EncodeSetOutput(command, input.ConsumeIntegralInRange<uint8_t>(0, 4),
                            input.ConsumeIntegralInRange<uint8_t>(0, 2));
    break;
  case 8:
    count = EncodeSetFan(command, input.ConsumeIntegralInRange<uint8_t>(0, 3),
                         input.ConsumeIntegral<uint8_t>());
    break;
  default:
    return Bytes{}; // no call: a loss comes here
  }
  return Bytes(command, command + count);
}

// Many fields drawn at once, from a few input bytes: a position and a short text each, so that
// short inputs reach the bound on runs. The positions come from a small generator of its own.
std::vector<Bytes> Burst(FuzzedDataProvider& input, int rows, int columns) {
  size_t fields = input.ConsumeIntegralInRange<size_t>(1, 80);
  uint32_t state = input.ConsumeIntegral<uint32_t>() | 1;
  const int spread = input.ConsumeIntegralInRange<int>(1, 4); // a larger one: fewer repeats
  std::vector<Bytes> calls;
  for (size_t i = 0; i < fields; ++i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    uint8_t command[MaxCommandBytes];
    uint8_t first = static_cast<uint8_t>(1 + state % static_cast<uint32_t>(columns * spread));
    uint8_t second = static_cast<uint8_t>(1 + (state >> 8) % static_cast<uint32_t>(rows));
    calls.emplace_back(command, command + EncodeSetPosition(command, first, second));
    calls.push_back(Bytes(1 + (state >> 16) % 3, static_cast<uint8_t>('A' + i % 26)));
  }
  return calls;
}

// The setting that a whole command sets, as a key (the command, with its slot, output or fan),
// or -1 for one that sets none (a position, the ID query).
int SettingKey(const emulator::DecodedEvent& event) {
  if (event.Kind != emulator::EventKind::Command)
    return -1;
  switch (event.Command) {
  case emulator::SetBrightness:
  case emulator::SetContrast:
    return event.Command << 8;
  case emulator::BacklightOn:
  case emulator::BacklightOff:
    return emulator::BacklightOn << 8;
  case emulator::DefineCustomChar:
    return event.Bytes[0] < emulator::CustomSlots ? emulator::DefineCustomChar << 8 | event.Bytes[0]
                                                  : -1;
  case emulator::OutputOn:
  case emulator::OutputOff:
    return emulator::OutputOn << 8 | event.Bytes[0];
  case emulator::SetFan:
    return emulator::SetFan << 8 | event.Bytes[0];
  default:
    return -1;
  }
}

// Copies the setting `key` from `from` to `to`.
void CopySetting(int key, const emulator::DisplayScreen& from, emulator::DisplayScreen& to) {
  const int index = key & 0xFF;
  switch (key >> 8) {
  case emulator::SetBrightness:
    to.Brightness = from.Brightness;
    break;
  case emulator::SetContrast:
    to.Contrast = from.Contrast;
    break;
  case emulator::BacklightOn:
    to.Backlight = from.Backlight;
    break;
  case emulator::DefineCustomChar:
    to.Slots[static_cast<size_t>(index)] = from.Slots[static_cast<size_t>(index)];
    break;
  case emulator::OutputOn:
    if (from.Outputs.count(index))
      to.Outputs[index] = from.Outputs.at(index);
    break;
  default:
    if (from.Fans.count(index))
      to.Fans[index] = from.Fans.at(index);
    break;
  }
}

bool SameSettings(const emulator::DisplayScreen& a, const emulator::DisplayScreen& b) {
  return a.Brightness == b.Brightness && a.Contrast == b.Contrast && a.Backlight == b.Backlight &&
         a.Slots == b.Slots && a.Outputs == b.Outputs && a.Fans == b.Fans;
}

// When the host last made each setting, counted in settings made, from the host's line as the
// display read it.
struct MadeAt {
  std::map<int, long> At;
  long Count = 0;

  void Follow(const std::vector<emulator::DecodedEvent>& events) {
    for (const emulator::DecodedEvent& event : events) {
      const int key = SettingKey(event);
      if (key >= 0)
        At[key] = ++Count;
    }
  }
};

// The replay's writes as the display reads them. The replay gives the settings back in the
// order in which the host last made them: after every write, each setting that the host last
// made no later than the last one written so far is the host's, every other one still the
// display's from before the replay.
struct ReplayWatch {
  Model* Display;
  const Model* Host;
  const MadeAt* Made;
  emulator::DisplayScreen Before; // the display's, as the replay began
  long Reached = 0;
  size_t Writes = 0;
  size_t Call = 0;

  void Check() {
    emulator::DisplayScreen wanted = Before;
    for (const auto& [key, at] : Made->At) {
      if (at <= Reached)
        CopySetting(key, Host->Screen, wanted);
    }
    if (SameSettings(wanted, Display->Screen))
      return;
    Model wantedModel{wanted, Display->Decoder};
    Model gotModel{Display->Screen, Display->Decoder};
    std::fprintf(stderr,
                 "replay out of the host's order at its write %zu, call %zu: its settings\n"
                 "wanted:\n%s\ngot:\n%s\n",
                 Writes, Call, Describe(wantedModel).c_str(), Describe(gotModel).c_str());
    std::abort();
  }
};

bool FeedReplay(const uint8_t* bytes, size_t count, void* context) {
  ReplayWatch* watch = static_cast<ReplayWatch*>(context);
  ++watch->Writes;
  for (const emulator::DecodedEvent& event : Feed(*watch->Display, bytes, count)) {
    const int key = SettingKey(event);
    if (key >= 0 && watch->Made->At.count(key))
      watch->Reached = std::max(watch->Reached, watch->Made->At.at(key));
  }
  watch->Check();
  return true;
}

DisplayMemory Memory;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::atexit(Report);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const int rows = input.ConsumeIntegralInRange<int>(1, 4);
  const int columns = input.ConsumeBool() ? 20 : input.ConsumeIntegralInRange<int>(1, 20);
  Model host = Fresh(rows, columns);    // got every call
  Model display = Fresh(rows, columns); // lost now and then, restored from the memory
  Bounds bounds{rows, columns, {}, true};
  MadeAt made;
  ForgetDisplay(&Memory);
  bool restored = false;
  size_t calls = 0;
  // One host call as the driver makes it: remembered, then sent; the display may miss it.
  const auto make = [&](const Bytes& call, bool reachesDisplay) {
    ++calls;
    if (call.size() >= 2 && call[0] == CommandPrefix)
      RememberCommand(&Memory, call.data(), call.size());
    else
      RememberText(&Memory, call.data(), call.size());
    const std::vector<emulator::DecodedEvent> events = Feed(host, call.data(), call.size());
    bounds.Follow(events);
    made.Follow(events);
    if (reachesDisplay)
      Feed(display, call.data(), call.size());
    if (restored && reachesDisplay)
      ExpectSame(host, display, "after a call", calls);
  };
  while (input.remaining_bytes() > 0 && calls < 4000) {
    if (input.ConsumeIntegralInRange<int>(0, 63) == 0) {
      for (const Bytes& field : Burst(input, rows, columns))
        make(field, true);
    }
    Bytes call = NextCall(input, rows, columns);
    if (!call.empty() || input.ConsumeBool()) {
      make(call, true);
      continue;
    }
    // The port fails: the display lost power, or stayed attached; the failing call's bytes
    // reached it or not.
    const bool attached = input.ConsumeBool();
    make(NextCall(input, rows, columns), input.ConsumeBool());
    if (!attached)
      display = Fresh(rows, columns);
    if (!bounds.Exact || emulator::HasPending(display.Decoder))
      break; // outside the bounds: the restore need not be exact
    ReplayWatch watch{&display, &host, &made, display.Screen, 0, 0, calls};
    ReplayDisplay(&Memory, FeedReplay, &watch);
    ExpectSame(host, display, "after the replay", calls);
    restored = true;
    ++ComparedRestores;
  }
  LongestSequence = std::max(LongestSequence, calls);
  return 0;
}
