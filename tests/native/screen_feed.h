// Drives a screen model from raw bytes in the unit tests.
#pragma once
#include <cstdint>
#include <vector>

#include "emulator/command_decoder.h"
#include "emulator/display_screen.h"

// Feeds `bytes` and then lets the line fall quiet, as the device sees it.
inline void Feed(emulator::DisplayScreen& screen, const std::vector<uint8_t>& bytes) {
  emulator::CommandDecoder decoder;
  std::vector<emulator::DecodedEvent> events;
  for (uint8_t b : bytes)
    emulator::DecodeByte(decoder, b, events);
  emulator::FlushPending(decoder, events);
  for (const emulator::DecodedEvent& event : events)
    emulator::ApplyEvent(screen, event);
}
