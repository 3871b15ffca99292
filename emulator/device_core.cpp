/*
 * Turns each received byte into decoded events, then into screen changes, replies and records,
 * using only the times that the caller passes in. ReceiveByte and the cut-short path of
 * ServiceDevice both hand their events to CarryOut. Bytes that are not due yet wait in Outgoing
 * until a ServiceDevice call finds their time reached. Nothing here starts a timer, so the caller
 * has to ask NextDeviceDeadline when to call ServiceDevice again.
 */
#include "emulator/device_core.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

namespace emulator {

namespace {

// Succeeds only when strtoul read the text to its end: "12G" stops at the G and is refused. Empty
// text is refused first, as it would otherwise read as 0. `value` may be changed even on failure,
// so use it only after true.
bool ParseHexNumber(const std::string& text, unsigned long limit, unsigned long& value) {
  if (text.empty())
    return false;
  char* end = nullptr;
  value = std::strtoul(text.c_str(), &end, 16);
  return *end == '\0' && value <= limit;
}

void Send(const DeviceLink& link, const std::vector<uint8_t>& bytes) {
  if (link.Send != nullptr && !bytes.empty())
    link.Send(link.Context, bytes.data(), bytes.size());
}

void AnswerIdQuery(DeviceCore& device, DeviceTime now, const DeviceLink& link) {
  std::vector<uint8_t> answer;
  switch (device.Answer.How) {
  case AnswerMode::Kind::Silent:
    return;
  case AnswerMode::Kind::OneByte:
    answer = {static_cast<uint8_t>(device.Answer.Id & 0xFF)};
    break;
  case AnswerMode::Kind::Id:
    // Low byte first: an Id of 0x012A goes out as 2A 01.
    answer = {static_cast<uint8_t>(device.Answer.Id & 0xFF),
              static_cast<uint8_t>(device.Answer.Id >> 8)};
    break;
  }
  // With no delay the answer leaves inside ReceiveByte, before the query reaches the screen.
  // Otherwise a query at 1000 with DelayMs 50 is queued for 1050.
  if (device.Answer.DelayMs <= 0)
    Send(link, answer);
  else
    ScheduleBytes(device, now + device.Answer.DelayMs, answer);
}

// Answers the ID queries among `events` and shows them all on the screen; what the screen could
// not carry out goes to the link's Problem as well. Then they join the record, if it is kept.
void CarryOut(DeviceCore& device, std::vector<DecodedEvent>& events, DeviceTime now,
              const DeviceLink& link) {
  for (const DecodedEvent& event : events) {
    if (event.Kind == EventKind::Command && event.Command == IdQuery)
      AnswerIdQuery(device, now, link);
    // The count is compared, not the size of Problems, because that list keeps only the latest few
    // and stops growing once full.
    long problems = device.Screen.ProblemCount;
    ApplyEvent(device.Screen, event);
    if (device.Screen.ProblemCount != problems && link.Problem != nullptr)
      link.Problem(link.Context, device.Screen.Problems.back());
  }
  // Moved only after the loop, since moving leaves the events in `events` without their contents.
  if (device.KeepRecord)
    device.Events.insert(device.Events.end(), std::make_move_iterator(events.begin()),
                         std::make_move_iterator(events.end()));
}

} // namespace

// Works through the comma-separated parts into a local copy, so `mode` stays untouched when a part
// is refused. "id=012A,late=50" gives Id 0x012A and DelayMs 50; a later part overrides an earlier
// one that sets the same field.
bool ParseAnswerMode(const std::string& text, AnswerMode& mode) {
  AnswerMode parsed;
  size_t start = 0;
  // With `<=`, empty text or a trailing comma still yields one empty part, which matches no key
  // and is refused.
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

void ReceiveByte(DeviceCore& device, uint8_t byte, DeviceTime now, const DeviceLink& link) {
  // Each byte restarts the truncation gap, so a slow command survives as long as no single pause
  // reaches TruncationGapMs.
  device.LastByteAt = now;
  ++device.ReceivedCount;
  if (device.KeepRecord)
    device.Received.push_back(byte);
  std::vector<DecodedEvent> events;
  DecodeByte(device.Decoder, byte, events);
  CarryOut(device, events, now, link);
}

void ServiceDevice(DeviceCore& device, DeviceTime now, const DeviceLink& link) {
  // A command whose last byte came at 1000 is flushed by the first call at 1200 or later.
  if (HasPending(device.Decoder) && now - device.LastByteAt >= TruncationGapMs) {
    std::vector<DecodedEvent> events;
    FlushPending(device.Decoder, events);
    CarryOut(device, events, now, link);
  }
  // The due bytes leave the list before any goes out, so that what the link's far side does
  // in the meantime (such as schedule more) finds the list whole.
  auto due = std::stable_partition(device.Outgoing.begin(), device.Outgoing.end(),
                                   [now](const ScheduledBytes& s) { return s.When <= now; });
  std::vector<ScheduledBytes> sending(device.Outgoing.begin(), due);
  device.Outgoing.erase(device.Outgoing.begin(), due);
  // Both the partition and this sort are stable, which keeps bytes with equal times in the order
  // they were scheduled.
  std::stable_sort(
      sending.begin(), sending.end(),
      [](const ScheduledBytes& a, const ScheduledBytes& b) { return a.When < b.When; });
  for (const ScheduledBytes& s : sending)
    Send(link, s.Bytes);
  if (device.Streaming && now >= device.NextStreamAt) {
    Send(link, std::vector<uint8_t>(StreamChunk, 0x55));
    // Counted from `now`, not from the missed deadline, so a late call sends one chunk instead of
    // a burst to catch up: due at 1000 but served at 1012, the next is due at 1017.
    device.NextStreamAt = now + StreamIntervalMs;
  }
}

// Mirrors the conditions in ServiceDevice; a timed action added there needs its deadline here, or
// it waits for some other wake-up. The result can lie in the past when something is overdue.
DeviceTime NextDeviceDeadline(const DeviceCore& device, DeviceTime fallback) {
  DeviceTime next = fallback;
  for (const ScheduledBytes& s : device.Outgoing)
    next = std::min(next, s.When);
  if (device.Streaming)
    next = std::min(next, device.NextStreamAt);
  if (HasPending(device.Decoder))
    next = std::min(next, device.LastByteAt + TruncationGapMs);
  return next;
}

void ScheduleBytes(DeviceCore& device, DeviceTime when, const std::vector<uint8_t>& bytes) {
  device.Outgoing.push_back({when, bytes});
}

void DropLine(DeviceCore& device) {
  device.Outgoing.clear();
  device.Streaming = false;
}

void PowerCycle(DeviceCore& device) {
  // The size is read from the old screen before the new one replaces it. Answer is not reset, so
  // the device still answers the ID query as it was last told.
  device.Screen = MakeScreen(device.Screen.Rows, device.Screen.Columns);
  device.Decoder = CommandDecoder();
  DropLine(device);
}

} // namespace emulator
