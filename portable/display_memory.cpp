#include "portable/display_memory.h"

#include <string.h>

#include "portable/custom_chars.h"

namespace {

const uint8_t Home = 1;

// Takes `item` off the timeline when it is on it.
void Untime(DisplayMemory* memory, uint16_t item) {
  for (unsigned n = 0; n < memory->TimelineCount; ++n) {
    if (memory->Timeline[n] == item) {
      memmove(&memory->Timeline[n], &memory->Timeline[n + 1],
              (memory->TimelineCount - n - 1) * sizeof memory->Timeline[0]);
      --memory->TimelineCount;
      return;
    }
  }
}

// `item` is now as the host last made it: it moves to the end of the timeline.
void Touch(DisplayMemory* memory, unsigned item) {
  uint16_t id = static_cast<uint16_t>(item);
  Untime(memory, id);
  memory->Timeline[memory->TimelineCount++] = id;
}

void DropRun(DisplayMemory* memory, unsigned run) {
  memory->Runs[run].InUse = false;
  Untime(memory, static_cast<uint16_t>(RunItems + run));
  --memory->RunCount;
}

// Drops every older run that the newest one wrote over: the same position, no more text.
void DropCoveredRuns(DisplayMemory* memory) {
  if (memory->RunCount == 0)
    return;
  const TextRun* newest = &memory->Runs[memory->NewestRun];
  for (unsigned run = 0; run < RunPlaces; ++run) {
    const TextRun* older = &memory->Runs[run];
    if (older->InUse && run != memory->NewestRun && older->Column == newest->Column &&
        older->Row == newest->Row && older->Length <= newest->Length)
      DropRun(memory, run);
  }
}

void DropOldestRun(DisplayMemory* memory) {
  for (unsigned n = 0; n < memory->TimelineCount; ++n) {
    if (memory->Timeline[n] >= RunItems) {
      DropRun(memory, memory->Timeline[n] - RunItems);
      return;
    }
  }
}

void StartRun(DisplayMemory* memory, uint8_t first, uint8_t second) {
  TextRun* run = memory->RunCount > 0 ? &memory->Runs[memory->NewestRun] : NULL;
  if (!run || run->Length > 0) {
    DropCoveredRuns(memory);
    if (memory->RunCount == RunPlaces)
      DropOldestRun(memory);
    unsigned free = 0;
    while (memory->Runs[free].InUse)
      ++free;
    memory->NewestRun = static_cast<uint8_t>(free);
    ++memory->RunCount;
    run = &memory->Runs[free];
    run->InUse = true;
    run->Length = 0;
  }
  // A position with no text behind it left no mark: the new one takes its place.
  run->Column = first;
  run->Row = second;
  Touch(memory, RunItems + memory->NewestRun);
}

void WriteText(DisplayMemory* memory, uint8_t byte) {
  if (memory->RunCount == 0)
    StartRun(memory, Home, Home);
  TextRun* run = &memory->Runs[memory->NewestRun];
  if (run->Length < RememberedRunBytes)
    run->Bytes[run->Length++] = byte;
}

// Carries out the whole command in Pending.
void CarryOut(DisplayMemory* memory) {
  const uint8_t* p = memory->Pending + 2;
  switch (memory->Pending[1]) {
  case SetPositionCommand:
    StartRun(memory, p[0], p[1]);
    break;
  case SetBrightnessCommand:
    memory->Brightness = p[0];
    Touch(memory, BrightnessItem);
    break;
  case SetContrastCommand:
    memory->Contrast = p[0];
    Touch(memory, ContrastItem);
    break;
  case BacklightOnCommand:
  case BacklightOffCommand:
    memory->Backlight = memory->Pending[1] == BacklightOnCommand;
    Touch(memory, BacklightItem);
    break;
  case DefineCustomCharCommand:
    memcpy(memory->SlotRows[p[0]], p + 1, CustomCharRows);
    Touch(memory, SlotItems + p[0]);
    break;
  case OutputOnCommand:
  case OutputOffCommand:
    memory->Outputs[p[0]] = memory->Pending[1] == OutputOnCommand;
    Touch(memory, OutputItems + p[0]);
    break;
  case SetFanCommand:
    memory->Fans[p[0]] = p[1];
    Touch(memory, FanItems + p[0]);
    break;
  default: // the ID query: nothing to show
    break;
  }
}

// Reads `bytes` as the display does.
void Remember(DisplayMemory* memory, const uint8_t* bytes, size_t count) {
  bool wroteText = false; // only text makes the newest run cover older ones
  for (size_t i = 0; i < count; ++i) {
    uint8_t byte = bytes[i];
    if (memory->PendingCount == 0) {
      if (byte == CommandPrefix) {
        memory->Pending[memory->PendingCount++] = byte;
      } else {
        WriteText(memory, byte);
        wroteText = true;
      }
      continue;
    }
    memory->Pending[memory->PendingCount++] = byte;
    int parameters = CommandParameterCount(memory->Pending[1]);
    if (parameters >= 0 && memory->PendingCount < 2 + parameters)
      continue;
    if (parameters >= 0)
      CarryOut(memory);
    memory->PendingCount = 0;
  }
  if (wroteText)
    DropCoveredRuns(memory);
}

bool ReplayItem(const DisplayMemory* memory, unsigned item, bool firstRun, ReplaySink sink,
                void* context) {
  uint8_t command[MaxCommandBytes];
  size_t count = 0;
  if (item < BrightnessItem) {
    uint8_t slot = static_cast<uint8_t>(item - SlotItems);
    count = EncodeCustomChar(command, static_cast<uint8_t>(slot + 1), memory->SlotRows[slot]);
  } else if (item == BrightnessItem) {
    count = EncodeSetBrightness(command, memory->Brightness);
  } else if (item == ContrastItem) {
    count = EncodeSetContrast(command, memory->Contrast);
  } else if (item == BacklightItem) {
    count = EncodeSetBacklight(command, memory->Backlight);
  } else if (item < FanItems) {
    uint8_t output = static_cast<uint8_t>(item - OutputItems);
    count = EncodeSetOutput(command, output, memory->Outputs[output]);
  } else if (item < RunItems) {
    uint8_t fan = static_cast<uint8_t>(item - FanItems);
    count = EncodeSetFan(command, fan, memory->Fans[fan]);
  } else {
    const TextRun* run = &memory->Runs[item - RunItems];
    // The host's first text started from home; so does the replay's, whatever it says.
    if (firstRun && (run->Column != Home || run->Row != Home) &&
        !sink(command, EncodeSetPosition(command, Home, Home), context))
      return false;
    if (!sink(command, EncodeSetPosition(command, run->Column, run->Row), context))
      return false;
    return run->Length == 0 || sink(run->Bytes, run->Length, context);
  }
  return sink(command, count, context);
}

} // namespace

void ForgetDisplay(DisplayMemory* memory) {
  memory->TimelineCount = 0;
  memory->RunCount = 0;
  memory->NewestRun = 0;
  for (unsigned run = 0; run < RunPlaces; ++run)
    memory->Runs[run].InUse = false;
  memory->PendingCount = 0;
}

void RememberCommand(DisplayMemory* memory, const uint8_t* command, size_t count) {
  Remember(memory, command, count);
}

void RememberText(DisplayMemory* memory, const uint8_t* bytes, size_t count) {
  Remember(memory, bytes, count);
}

bool ReplayDisplay(const DisplayMemory* memory, ReplaySink sink, void* context) {
  bool firstRun = true;
  for (unsigned n = 0; n < memory->TimelineCount; ++n) {
    unsigned item = memory->Timeline[n];
    if (!ReplayItem(memory, item, firstRun, sink, context))
      return false;
    firstRun = firstRun && item < RunItems;
  }
  return memory->PendingCount == 0 || sink(memory->Pending, memory->PendingCount, context);
}
