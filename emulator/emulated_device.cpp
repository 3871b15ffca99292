/*
 * Connects a device core to its pty and to the steady clock. ServiceInput feeds it the bytes read
 * from the master, ServiceTimers lets it act on the time, and what it sends comes back through
 * WriteToLine. Either function can end in Vanish, which closes the line but keeps the core's
 * screen.
 */
#include "emulator/emulated_device.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <unistd.h>

namespace emulator {

namespace {

void WriteToLine(void* context, const uint8_t* bytes, size_t count) {
  const EmulatedDevice& device = *static_cast<const EmulatedDevice*>(context);
  if (!device.Present() || count == 0)
    return;
  // Non-blocking: bytes that the line cannot take now are lost, as on a full USB buffer.
  ssize_t ignored = write(device.Pty.Master, bytes, count);
  (void)ignored;
}

void LogProblem(void* context, const std::string& problem) {
  const EmulatedDevice& device = *static_cast<const EmulatedDevice*>(context);
  std::fprintf(stderr, "korvane-emulator: COM%d: %s\n", device.Com, problem.c_str());
}

// The core's line: the pty master, and the emulator's log for what it cannot carry out.
DeviceLink LineOf(EmulatedDevice& device) {
  // The link points at the device itself, so it must not outlive the device or be kept while the
  // device moves; callers build a new one each time.
  DeviceLink link;
  link.Context = &device;
  link.Send = WriteToLine;
  link.Problem = LogProblem;
  return link;
}

} // namespace

// Drops the fraction of a millisecond, so the core never sees a moment before it has come. A
// deadline turned back by FromDeviceTime converts to the same number again.
DeviceTime ToDeviceTime(Clock::time_point time) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

Clock::time_point FromDeviceTime(DeviceTime time) {
  return Clock::time_point(std::chrono::milliseconds(time));
}

void SendNow(EmulatedDevice& device, const std::vector<uint8_t>& bytes) {
  WriteToLine(&device, bytes.data(), bytes.size());
}

bool ServiceInput(EmulatedDevice& device) {
  uint8_t buffer[4096];
  for (;;) {
    ssize_t n = read(device.Pty.Master, buffer, sizeof buffer);
    if (n <= 0)
      return true; // nothing more for now (EAGAIN)
    // All bytes of one read share this time.
    const DeviceTime now = ToDeviceTime(Clock::now());
    for (ssize_t i = 0; i < n; ++i) {
      // The 1 counts the byte about to be handed over: with VanishAfterBytes 10 and 9 bytes
      // recorded, this one is the last. A negative limit means no limit.
      const bool vanishes =
          device.VanishAfterBytes >= 0 &&
          static_cast<long>(device.Core.Received.size()) + 1 >= device.VanishAfterBytes;
      DeviceLink link = LineOf(device);
      if (vanishes)
        link.Send = nullptr; // the line dies with this byte: an answer to it never goes out
      ReceiveByte(device.Core, buffer[i], now, link);
      // The last byte has been recorded and shown by now; the rest of the buffer is dropped.
      if (vanishes) {
        Vanish(device);
        return false;
      }
    }
  }
}

void ServiceTimers(EmulatedDevice& device, Clock::time_point now) {
  if (!device.Present())
    return;
  // Checked before the core is served, so bytes due at the same moment are not sent.
  if (device.VanishAtSet && now >= device.VanishAt) {
    Vanish(device);
    return;
  }
  ServiceDevice(device.Core, ToDeviceTime(now), LineOf(device));
}

Clock::time_point NextDeadline(const EmulatedDevice& device, Clock::time_point fallback) {
  Clock::time_point next = fallback;
  if (!device.Present())
    return next;
  // The largest value stands for no deadline and must not reach FromDeviceTime, where converting
  // it to a finer clock unit would overflow.
  const DeviceTime none = std::numeric_limits<DeviceTime>::max();
  const DeviceTime core = NextDeviceDeadline(device.Core, none);
  if (core != none)
    next = std::min(next, FromDeviceTime(core));
  if (device.VanishAtSet)
    next = std::min(next, device.VanishAt);
  return next;
}

void Vanish(EmulatedDevice& device) {
  HangUpPty(device.Pty);
  DropLine(device.Core);
  // Both triggers are disarmed, whichever one fired, so the other cannot act later.
  device.VanishAtSet = false;
  device.VanishAfterBytes = -1;
}

} // namespace emulator
