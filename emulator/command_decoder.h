// Splits the byte stream that the driver sends into text and display commands.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace emulator {

enum class EventKind {
  Text,      // one text byte (Bytes[0])
  Command,   // a whole command: Command and its parameter Bytes
  Unknown,   // 0xFE followed by a command byte this display does not know (Command)
  Truncated, // a command whose parameters stopped coming (Command and the Bytes so far)
};

struct DecodedEvent {
  EventKind Kind;
  uint8_t Command;
  std::vector<uint8_t> Bytes;
};

// Number of parameter bytes that follow a known command byte, or -1 for an unknown one.
int ParameterCount(uint8_t command);

struct CommandDecoder {
  enum class State { Text, AfterPrefix, Parameters } Current = State::Text;
  uint8_t Command = 0;
  int Needed = 0;
  std::vector<uint8_t> Parameters;
};

// Feeds one byte; appends whatever it completes to `events`.
void DecodeByte(CommandDecoder& decoder, uint8_t byte, std::vector<DecodedEvent>& events);

// Ends a command left half-way (the line fell quiet in the middle of it) as Truncated.
void FlushPending(CommandDecoder& decoder, std::vector<DecodedEvent>& events);

bool HasPending(const CommandDecoder& decoder);

} // namespace emulator
