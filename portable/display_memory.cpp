#include "portable/display_memory.h"

#include <string.h>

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

// Where `place` of `setting` keeps its bytes in DisplayMemory::Kept.
unsigned PlaceOffset(unsigned setting, unsigned place) {
  return KeptSettings.FirstByte[setting] + place * KeptSettings.PlaceBytes[setting];
}

// Carries out the whole command in Pending, of the row `command`.
void CarryOut(DisplayMemory* memory, const CommandRow* command) {
  const uint8_t* p = memory->Pending + 2;
  if (command->Sets == PositionSetting) {
    StartRun(memory, p[0], p[1]);
    return;
  }
  if (command->Places == 0) // the ID query: nothing to show
    return;
  const bool placed = command->Places == SettingPlaces;
  const unsigned place = placed ? p[0] : 0;
  uint8_t* kept = memory->Kept + PlaceOffset(command->Sets, place);
  kept[0] = command->Byte;
  memcpy(kept + 1, p + placed, command->Kept);
  Touch(memory, KeptSettings.FirstItem[command->Sets] + place);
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
    const CommandRow* command = FindCommand(memory->Pending[1]);
    if (command && memory->PendingCount < 2 + command->Parameters)
      continue;
    if (command)
      CarryOut(memory, command);
    memory->PendingCount = 0;
  }
  if (wroteText)
    DropCoveredRuns(memory);
}

// The command that gives `place` of `setting` its remembered value again: the command byte
// that set it last, the place when the setting has many, the parameters kept, and 0 for those
// not kept.
size_t RebuildCommand(const DisplayMemory* memory, unsigned setting, unsigned place, uint8_t* out) {
  const uint8_t* kept = memory->Kept + PlaceOffset(setting, place);
  const CommandRow* command = FindCommand(kept[0]);
  size_t n = 0;
  out[n++] = CommandPrefix;
  out[n++] = kept[0];
  if (command->Places == SettingPlaces)
    out[n++] = static_cast<uint8_t>(place);
  memcpy(out + n, kept + 1, command->Kept);
  n += command->Kept;
  while (n < 2u + command->Parameters)
    out[n++] = 0;
  return n;
}

bool ReplayItem(const DisplayMemory* memory, unsigned item, bool firstRun, ReplaySink sink,
                void* context) {
  uint8_t command[MaxCommandBytes];
  if (item < RunItems) {
    unsigned setting = 0;
    while (item >= KeptSettings.FirstItem[setting + 1])
      ++setting;
    size_t count = RebuildCommand(memory, setting, item - KeptSettings.FirstItem[setting], command);
    return sink(command, count, context);
  }
  const TextRun* run = &memory->Runs[item - RunItems];
  // The host's first text started from home; so does the replay's, whatever it says.
  if (firstRun && (run->Column != Home || run->Row != Home) &&
      !sink(command, EncodeSetPosition(command, Home, Home), context))
    return false;
  if (!sink(command, EncodeSetPosition(command, run->Column, run->Row), context))
    return false;
  return run->Length == 0 || sink(run->Bytes, run->Length, context);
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
