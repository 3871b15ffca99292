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

// The display's commands: CommandPrefix, the command byte, then its parameter bytes. This is
// the one table of them; docs/protocol.md describes each.
enum : uint8_t {
  CommandPrefix = 0xFE,
  IdQuery = 0x35,          // no parameters; the device answers with its ID
  SetPosition = 0x47,      // column, row (both from 1)
  SetBrightness = 0x98,    // level
  SetContrast = 0x50,      // level
  BacklightOn = 0x42,      // one parameter, ignored
  BacklightOff = 0x46,     // no parameters
  DefineCustomChar = 0x4E, // slot, then eight dot rows
  OutputOn = 0x57,         // output number
  OutputOff = 0x56,        // output number
  SetFan = 0xC0,           // fan number, value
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
