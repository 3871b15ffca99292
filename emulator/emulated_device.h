// One emulated KORVANE+ on a pty: records what it receives and shows it on its screen, answers
// the ID query as it is told, sends key bytes on request and misbehaves on request.
#pragma once
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "emulator/command_decoder.h"
#include "emulator/display_screen.h"
#include "emulator/pty_link.h"

namespace emulator {

using Clock = std::chrono::steady_clock;

// How the device answers FE 35.
struct AnswerMode {
  enum class Kind { Id, Silent, OneByte } How = Kind::Id;
  uint16_t Id = 0;
  int DelayMs = 0; // answer this long after the query arrived
};

// Parses "id=012A", "id=012A,late=50", "silent" or "short=2A".
bool ParseAnswerMode(const std::string& text, AnswerMode& mode);

struct ScheduledBytes {
  Clock::time_point When;
  std::vector<uint8_t> Bytes;
};

struct EmulatedDevice {
  int Com = 0;
  PtyPair Pty;
  AnswerMode Answer;
  std::vector<uint8_t> Received;    // every byte since the last clear
  std::vector<DecodedEvent> Events; // what the received bytes meant, in order
  CommandDecoder Decoder;
  DisplayScreen Screen = MakeScreen(4, 20); // kept when the device is unplugged
  Clock::time_point LastByteAt;
  std::vector<ScheduledBytes> Outgoing;
  bool Streaming = false;
  bool Stalled = false; // reads nothing from the line, as a display that hangs
  Clock::time_point NextStreamAt;
  long VanishAfterBytes = -1; // close the line once this many bytes arrived
  bool VanishAtSet = false;
  Clock::time_point VanishAt; // or at this time
  bool Present() const { return Pty.Master >= 0; }
};

// Reads what the driver wrote and reacts to it. Returns false when the device vanished.
bool ServiceInput(EmulatedDevice& device);

// Sends due scheduled bytes and stream bytes; vanishes when its time has come.
void ServiceTimers(EmulatedDevice& device, Clock::time_point now);

// The earliest moment at which ServiceTimers has something to do.
Clock::time_point NextDeadline(const EmulatedDevice& device, Clock::time_point fallback);

// Writes `bytes` towards the driver at once.
void SendNow(EmulatedDevice& device, const std::vector<uint8_t>& bytes);

// Closes the device's side of the line, as when it is unplugged.
void Vanish(EmulatedDevice& device);

} // namespace emulator
