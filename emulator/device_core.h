// The KORVANE+ itself, apart from any line and any clock: what it does with the bytes that reach
// it and what it sends back, at the moments that its caller gives. The pty device
// (emulated_device.h) runs it on the real clock; a simulator runs it in a time of its own, over a
// line of its own. It needs nothing but the C++ library: no pty, no socket, no clock.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "emulator/command_decoder.h"
#include "emulator/display_screen.h"

namespace emulator {

// Milliseconds on the caller's clock: any origin, never going back.
using DeviceTime = int64_t;

// A command whose parameters do not follow within this time was cut short.
constexpr DeviceTime TruncationGapMs = 200;
// While streaming, StreamChunk bytes 0x55 go out every StreamIntervalMs.
constexpr DeviceTime StreamIntervalMs = 5;
constexpr size_t StreamChunk = 64;

// How the device answers FE 35.
struct AnswerMode {
  enum class Kind { Id, Silent, OneByte } How = Kind::Id;
  uint16_t Id = 0;
  int DelayMs = 0; // answer this long after the query arrived
};

// Parses "id=012A", "id=012A,late=50", "silent" or "short=2A".
bool ParseAnswerMode(const std::string& text, AnswerMode& mode);

// Where the device's bytes go, and where it tells what it could not carry out. Send is called
// with each piece that the device sends towards the driver, at the moment it goes (may be null:
// what the device sends is lost, as on a line that dies); Problem (may be null) with each new
// entry of the screen's problem record.
struct DeviceLink {
  void* Context = nullptr;
  void (*Send)(void* context, const uint8_t* bytes, size_t count) = nullptr;
  void (*Problem)(void* context, const std::string& problem) = nullptr;
};

struct ScheduledBytes {
  DeviceTime When;
  std::vector<uint8_t> Bytes;
};

struct DeviceCore {
  AnswerMode Answer;
  // Every byte since the last clear, and what they meant; kept only while KeepRecord is true
  // (a long run turns it off, or clears both now and then).
  bool KeepRecord = true;
  std::vector<uint8_t> Received;
  std::vector<DecodedEvent> Events;
  long ReceivedCount = 0; // every byte ever received, kept or not
  CommandDecoder Decoder;
  DisplayScreen Screen = MakeScreen(4, 20);
  DeviceTime LastByteAt = 0;
  std::vector<ScheduledBytes> Outgoing; // bytes due towards the driver, in no particular order
  bool Streaming = false;
  DeviceTime NextStreamAt = 0;
};

// One byte from the driver, arrived at `now`: decoded, carried out on the screen; an ID query
// schedules the answer (Answer.DelayMs after `now`; sent by ServiceDevice, or at once by this
// call when the delay is 0).
void ReceiveByte(DeviceCore& device, uint8_t byte, DeviceTime now, const DeviceLink& link);

// What is due at `now`: a command left half-way for TruncationGapMs ends as cut short; due
// scheduled bytes go out (in the order of their times, then of their scheduling); the stream.
void ServiceDevice(DeviceCore& device, DeviceTime now, const DeviceLink& link);

// The earliest moment at which ServiceDevice has something to do, or `fallback` when nothing
// comes before it.
DeviceTime NextDeviceDeadline(const DeviceCore& device, DeviceTime fallback);

// Schedules `bytes` towards the driver at `when` (key bytes, a late answer).
void ScheduleBytes(DeviceCore& device, DeviceTime when, const std::vector<uint8_t>& bytes);

// The line went away: nothing more is sent (scheduled bytes and the stream end); the screen,
// the settings and a half-received command stay as they are.
void DropLine(DeviceCore& device);

// The device lost its power: a blank screen of the same size with every setting as at power-on,
// nothing half-received, nothing scheduled. The record and ReceivedCount stay.
void PowerCycle(DeviceCore& device);

} // namespace emulator
