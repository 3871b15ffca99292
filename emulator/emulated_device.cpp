/*
 * Plays the device's side of the line through two entry points that share one EmulatedDevice:
 * ServiceInput reads, decodes and reacts to bytes, and ServiceTimers does what depends on time. An
 * answer to the ID query is queued in Outgoing rather than written at once, so even one without
 * delay leaves in a later ServiceTimers call. NextDeadline reads the same fields as ServiceTimers,
 * so a new timed action has to be added to both. Vanish closes the line and cancels what was
 * scheduled.
 */
#include "emulator/emulated_device.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace emulator {

namespace {

// A command whose parameters do not follow within this time was cut short.
const auto TruncationGap = std::chrono::milliseconds(200);
const auto StreamInterval = std::chrono::milliseconds(5);
// One chunk per interval makes at most 64 bytes every 5 ms, or 12800 bytes a second.
const size_t StreamChunk = 64;

// The whole text has to be a number: "2G" stops at the G and is refused. A number too large for
// strtoul comes back as its maximum, which is above the limits used here.
bool ParseHexNumber(const std::string& text, unsigned long limit, unsigned long& value) {
  if (text.empty())
    return false;
  char* end = nullptr;
  value = std::strtoul(text.c_str(), &end, 16);
  return *end == '\0' && value <= limit;
}

} // namespace

void SendNow(EmulatedDevice& device, const std::vector<uint8_t>& bytes) {
  if (!device.Present() || bytes.empty())
    return;
  // Non-blocking: bytes that the line cannot take now are lost, as on a full USB buffer.
  ssize_t ignored = write(device.Pty.Master, bytes.data(), bytes.size());
  (void)ignored;
}

namespace {

// Bytes and delay are copied from Answer when the query is decoded, so changing Answer later does
// not affect a reply already queued. An Id of 0x012A goes out as 2A, then 01.
void AnswerIdQuery(EmulatedDevice& device) {
  std::vector<uint8_t> answer;
  switch (device.Answer.How) {
  case AnswerMode::Kind::Silent:
    return;
  case AnswerMode::Kind::OneByte:
    answer = {static_cast<uint8_t>(device.Answer.Id & 0xFF)};
    break;
  case AnswerMode::Kind::Id:
    answer = {static_cast<uint8_t>(device.Answer.Id & 0xFF),
              static_cast<uint8_t>(device.Answer.Id >> 8)};
    break;
  }
  device.Outgoing.push_back(
      {Clock::now() + std::chrono::milliseconds(device.Answer.DelayMs), answer});
}

// Answers ID queries among the events from `first` on and shows them all on the screen; what
// the screen could not carry out goes to the log as well.
void CarryOut(EmulatedDevice& device, size_t first) {
  // The reference into Events stays valid because nothing called in this loop appends to that
  // vector.
  for (size_t e = first; e < device.Events.size(); ++e) {
    const DecodedEvent& event = device.Events[e];
    if (event.Kind == EventKind::Command && event.Command == IdQuery)
      AnswerIdQuery(device);
    long problems = device.Screen.ProblemCount;
    ApplyEvent(device.Screen, event);
    // One event records at most one problem, so the last entry is the one that belongs to this
    // event.
    if (device.Screen.ProblemCount != problems)
      std::fprintf(stderr, "korvane-emulator: COM%d: %s\n", device.Com,
                   device.Screen.Problems.back().c_str());
  }
}

} // namespace

// Fills a local copy part by part, so refused text leaves `mode` as it was. In "id=012A,late=50"
// the first part sets Id, `start` moves to 8, and the second sets DelayMs to 50. An empty text or
// a trailing comma yields an empty part, which is refused.
bool ParseAnswerMode(const std::string& text, AnswerMode& mode) {
  AnswerMode parsed;
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    std::string part = text.substr(start, comma == std::string::npos ? comma : comma - start);
    std::string key = part.substr(0, part.find('='));
    std::string value = part.find('=') == std::string::npos ? "" : part.substr(part.find('=') + 1);
    unsigned long number = 0;
    if (key == "silent" && value.empty()) {
      parsed.How = AnswerMode::Kind::Silent;
    } else if (key == "id" && ParseHexNumber(value, 0xFFFF, number)) {
      parsed.How = AnswerMode::Kind::Id;
      parsed.Id = static_cast<uint16_t>(number);
    } else if (key == "short" && ParseHexNumber(value, 0xFF, number)) {
      parsed.How = AnswerMode::Kind::OneByte;
      parsed.Id = static_cast<uint16_t>(number);
    } else if (key == "late" && !value.empty() &&
               value.find_first_not_of("0123456789") == std::string::npos) {
      parsed.DelayMs = std::atoi(value.c_str());
    } else {
      return false;
    }
    if (comma == std::string::npos)
      break;
    start = comma + 1;
  }
  mode = parsed;
  return true;
}

bool ServiceInput(EmulatedDevice& device) {
  uint8_t buffer[4096];
  for (;;) {
    ssize_t n = read(device.Pty.Master, buffer, sizeof buffer);
    if (n <= 0)
      return true; // nothing more for now (EAGAIN)
    device.LastByteAt = Clock::now();
    // Bytes are handled singly so that the line can close at an exact count; the rest of the
    // buffer is then dropped unrecorded.
    for (ssize_t i = 0; i < n; ++i) {
      device.Received.push_back(buffer[i]);
      size_t first = device.Events.size();
      DecodeByte(device.Decoder, buffer[i], device.Events);
      CarryOut(device, first);
      // The limit is compared with the size of Received, so it is a total that includes bytes
      // recorded before it was set.
      if (device.VanishAfterBytes >= 0 &&
          static_cast<long>(device.Received.size()) >= device.VanishAfterBytes) {
        Vanish(device);
        // Vanish has set Master to -1, so the loop must not read again.
        return false;
      }
    }
  }
}

void ServiceTimers(EmulatedDevice& device, Clock::time_point now) {
  if (!device.Present())
    return;
  // Tested first, so bytes due at the same moment as the hang-up are not sent.
  if (device.VanishAtSet && now >= device.VanishAt) {
    Vanish(device);
    return;
  }
  if (HasPending(device.Decoder) && now - device.LastByteAt >= TruncationGap) {
    size_t first = device.Events.size();
    FlushPending(device.Decoder, device.Events);
    CarryOut(device, first);
  }
  // The stable partition sends entries that are due together in the order they were queued; those
  // not yet due keep their order too.
  auto due = std::stable_partition(device.Outgoing.begin(), device.Outgoing.end(),
                                   [now](const ScheduledBytes& s) { return s.When <= now; });
  std::vector<ScheduledBytes> sending(device.Outgoing.begin(), due);
  device.Outgoing.erase(device.Outgoing.begin(), due);
  for (const ScheduledBytes& s : sending)
    SendNow(device, s.Bytes);
  if (device.Streaming && now >= device.NextStreamAt) {
    SendNow(device, std::vector<uint8_t>(StreamChunk, 0x55));
    // Counted from `now` rather than from the missed deadline, so a late call sends one chunk and
    // does not catch up with a burst.
    device.NextStreamAt = now + StreamInterval;
  }
}

// The result is never later than `fallback` but can lie in the past when something is already due,
// which means not waiting at all.
Clock::time_point NextDeadline(const EmulatedDevice& device, Clock::time_point fallback) {
  Clock::time_point next = fallback;
  if (!device.Present())
    return next;
  for (const ScheduledBytes& s : device.Outgoing)
    next = std::min(next, s.When);
  if (device.Streaming)
    next = std::min(next, device.NextStreamAt);
  if (device.VanishAtSet)
    next = std::min(next, device.VanishAt);
  if (HasPending(device.Decoder))
    next = std::min(next, device.LastByteAt + TruncationGap);
  return next;
}

// Received, Events and Screen are left alone, so they can still be inspected after the line is
// gone.
void Vanish(EmulatedDevice& device) {
  HangUpPty(device.Pty);
  device.Outgoing.clear();
  device.Streaming = false;
  device.VanishAtSet = false;
  device.VanishAfterBytes = -1;
}

} // namespace emulator
