#include "emulator/command_decoder.h"

namespace emulator {

int ParameterCount(uint8_t command) {
  switch (command) {
  case 0x35: // ID query
  case 0x46: // backlight off
    return 0;
  case 0x98: // brightness
  case 0x50: // contrast
  case 0x42: // backlight on
  case 0x57: // output on
  case 0x56: // output off
    return 1;
  case 0x47: // cursor position
  case 0xC0: // fan
    return 2;
  case 0x4E: // custom character: slot and eight rows
    return 9;
  default:
    return -1;
  }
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
    if (byte == 0xFE)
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
  Emit(events, EventKind::Truncated,
       decoder.Current == CommandDecoder::State::AfterPrefix ? 0 : decoder.Command,
       decoder.Current == CommandDecoder::State::AfterPrefix ? std::vector<uint8_t>{}
                                                             : decoder.Parameters);
  decoder.Current = CommandDecoder::State::Text;
  decoder.Parameters.clear();
}

} // namespace emulator
