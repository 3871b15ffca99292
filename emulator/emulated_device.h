// One emulated KORVANE+ on a pty: records what it receives and shows it on its screen, answers
// the ID query as it is told, sends key bytes on request and misbehaves on request. What the
// display itself does is its core (device_core.h), run here on the real clock over the pty.
#pragma once
#include <chrono>
#include <cstdint>
#include <vector>

#include "emulator/device_core.h"
#include "emulator/pty_link.h"

namespace emulator {

using Clock = std::chrono::steady_clock;

// The real clock as the core counts it: whole milliseconds of the steady clock, and back.
DeviceTime ToDeviceTime(Clock::time_point time);
Clock::time_point FromDeviceTime(DeviceTime time);

struct EmulatedDevice {
  int Com = 0;
  PtyPair Pty;
  DeviceCore Core;            // its screen is kept when the device is unplugged
  bool Stalled = false;       // reads nothing from the line, as a display that hangs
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
