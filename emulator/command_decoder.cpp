/*
 * Turns a byte stream into text and command events with a three-state machine whose state lives in
 * the caller's CommandDecoder, so a command may arrive split over several reads. DecodeByte takes
 * the bytes in order and looks up each command's length in one table. FlushPending closes a
 * command that stopped half-way and returns the machine to text.
 */
#include "emulator/command_decoder.h"

namespace emulator {

namespace {

struct CommandShape {
  uint8_t Command;
  int Parameters;
};

// A command byte without a row here is decoded as Unknown, and the bytes after it as text.
const CommandShape Commands[] = {
    {IdQuery, 0},     {SetPosition, 2},  {SetBrightness, 1},    {SetContrast, 1},
    {BacklightOn, 1}, {BacklightOff, 0}, {DefineCustomChar, 9}, {OutputOn, 1},
    {OutputOff, 1},   {SetFan, 2},
};

} // namespace

int ParameterCount(uint8_t command) {
  for (const CommandShape& shape : Commands) {
    if (shape.Command == command)
      return shape.Parameters;
  }
  return -1;
}

namespace {

void Emit(std::vector<DecodedEvent>& events, EventKind kind, uint8_t command,
          std::vector<uint8_t> bytes) {
  events.push_back(DecodedEvent{kind, command, std::move(bytes)});
}

} // namespace

void DecodeByte(CommandDecoder& decoder, uint8_t byte, std::vector<DecodedEvent>& events) {
  using State = CommandDecoder::State;
  switch (decoder.Current) {
  case State::Text:
    if (byte == CommandPrefix)
      decoder.Current = State::AfterPrefix;
    else
      Emit(events, EventKind::Text, 0, {byte});
    return;
  case State::AfterPrefix: {
    int count = ParameterCount(byte);
    decoder.Command = byte;
    if (count < 0) {
      Emit(events, EventKind::Unknown, byte, {});
      decoder.Current = State::Text;
    } else if (count == 0) {
      Emit(events, EventKind::Command, byte, {});
      decoder.Current = State::Text;
    } else {
      decoder.Needed = count;
      decoder.Parameters.clear();
      decoder.Current = State::Parameters;
    }
    return;
  }
  case State::Parameters:
    // Parameters are taken by count alone, so a 0xFE among them is data. FE 47 05 02 gives one
    // Command, 0x47 with bytes 05 02.
    decoder.Parameters.push_back(byte);
    if (static_cast<int>(decoder.Parameters.size()) == decoder.Needed) {
      Emit(events, EventKind::Command, decoder.Command, decoder.Parameters);
      decoder.Current = State::Text;
    }
    return;
  }
}

bool HasPending(const CommandDecoder& decoder) {
  return decoder.Current != CommandDecoder::State::Text;
}

void FlushPending(CommandDecoder& decoder, std::vector<DecodedEvent>& events) {
  if (!HasPending(decoder))
    return;
  // After a lone prefix, Command and Parameters may still hold the previous command's values, so
  // the event gets 0 and no bytes instead.
  Emit(events, EventKind::Truncated,
       decoder.Current == CommandDecoder::State::AfterPrefix ? 0 : decoder.Command,
       decoder.Current == CommandDecoder::State::AfterPrefix ? std::vector<uint8_t>{}
                                                             : decoder.Parameters);
  decoder.Current = CommandDecoder::State::Text;
  decoder.Parameters.clear();
}

} // namespace emulator
