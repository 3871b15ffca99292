/*
 * Condenses the commands and text sent to the display into a state that can be sent again.
 * Settings keep their last value, custom characters the order of their last definition, and text
 * goes into a ring of runs, each with the position it was written from, if one was set. Text joins
 * the newest run, so commands and text must be remembered in the order they are sent.
 * ReplayDisplay encodes that state anew and hands it piece by piece to the sink.
 */
#include "driver/display_memory.h"

#include <string.h>

#include "protocol/commands.h"

namespace {

// Run 0 is the oldest. The index wraps: with FirstRun at the last slot, run 1 lies in slot 0.
TextRun* NthRun(DisplayMemory* memory, unsigned n) {
  return &memory->Runs[(memory->FirstRun + n) % RememberedRuns];
}

const TextRun* NthRun(const DisplayMemory* memory, unsigned n) {
  return &memory->Runs[(memory->FirstRun + n) % RememberedRuns];
}

// Takes run n out, keeping the order of the others.
void RemoveRun(DisplayMemory* memory, unsigned n) {
  for (unsigned i = n; i + 1 < memory->RunCount; ++i)
    *NthRun(memory, i) = *NthRun(memory, i + 1);
  --memory->RunCount;
}

TextRun* NewRun(DisplayMemory* memory) {
  // A full ring gives up its oldest run, whose slot then becomes the newest.
  if (memory->RunCount == RememberedRuns) {
    memory->FirstRun = static_cast<uint16_t>((memory->FirstRun + 1) % RememberedRuns);
    --memory->RunCount;
  }
  TextRun* run = NthRun(memory, memory->RunCount++);
  run->Placed = false;
  run->First = run->Second = 0;
  // Old bytes stay in the slot; Length alone tells how many count.
  run->Length = 0;
  return run;
}

bool HoldsCommandPrefix(const TextRun* run) {
  return memchr(run->Bytes, CommandPrefix, run->Length) != NULL;
}

// Whether a run from a position can stand for all that was written there: text with a command
// inside may have moved the cursor, so it never does.
bool IsPlainPlacedRun(const TextRun* run) {
  return run->Placed && !HoldsCommandPrefix(run);
}

// Whether writing `newer` (a plain placed run) left nothing of `older` on the screen: both start
// at the same position and `newer` wrote at least as many characters.
bool CoversRun(const TextRun* newer, const TextRun* older) {
  return newer->First == older->First && newer->Second == older->Second &&
         older->Length <= newer->Length && IsPlainPlacedRun(older);
}

void RememberCustomChar(DisplayMemory* memory, uint8_t slot, const uint8_t* rows) {
  unsigned n = 0;
  while (n < memory->SlotCount && memory->SlotOrder[n] != slot)
    ++n;
  // A known slot moves to the end: with the order 2, 5, 7, defining 5 again gives 2, 7, 5. A new
  // slot is simply appended, as the shift then has nothing to move.
  if (n == memory->SlotCount)
    ++memory->SlotCount;
  for (; n + 1 < memory->SlotCount; ++n)
    memory->SlotOrder[n] = memory->SlotOrder[n + 1];
  memory->SlotOrder[n] = slot;
  memcpy(memory->SlotRows[slot], rows, sizeof memory->SlotRows[slot]);
}

// `Set` keeps a remembered 0 apart from a setting that was never sent.
void Keep(RememberedByte* setting, uint8_t value) {
  setting->Set = true;
  setting->Value = value;
}

void RememberPosition(DisplayMemory* memory, uint8_t first, uint8_t second) {
  TextRun* run = memory->RunCount > 0 ? NthRun(memory, memory->RunCount - 1) : NULL;
  // A position with no text behind it left no mark: the new one takes its place.
  if (!run || run->Length > 0 || !run->Placed)
    run = NewRun(memory);
  run->Placed = true;
  run->First = first;
  run->Second = second;
}

} // namespace

void ForgetDisplay(DisplayMemory* memory) {
  memory->SlotCount = 0;
  memory->Brightness.Set = memory->Contrast.Set = memory->Backlight.Set = false;
  memset(memory->Outputs, 0, sizeof memory->Outputs);
  memset(memory->Fans, 0, sizeof memory->Fans);
  memory->FirstRun = memory->RunCount = 0;
}

void RememberText(DisplayMemory* memory, const uint8_t* bytes, size_t count) {
  if (count == 0)
    return;
  TextRun* run = memory->RunCount > 0 ? NthRun(memory, memory->RunCount - 1) : NewRun(memory);
  // Bytes beyond RememberedRunBytes are not kept.
  size_t room = RememberedRunBytes - run->Length;
  size_t kept = count < room ? count : room;
  memcpy(run->Bytes + run->Length, bytes, kept);
  run->Length = static_cast<uint16_t>(run->Length + kept);

  if (!IsPlainPlacedRun(run))
    return;
  // Checked after each append, since a run that grows in pieces may cover an older one only later.
  // Starts just below the newest run and goes down, so a removal does not disturb the indexes
  // still to be visited.
  for (unsigned n = memory->RunCount - 1; n-- > 0;) {
    if (CoversRun(run, NthRun(memory, n))) {
      RemoveRun(memory, n);
      // The removal moved the newest run down by one, so the old pointer no longer refers to it.
      run = NthRun(memory, memory->RunCount - 1);
    }
  }
}

// A command whose parameter count does not fit is ignored; the backlight commands are taken with
// any count.
void RememberCommand(DisplayMemory* memory, const uint8_t* command, size_t count) {
  if (count < 2 || command[0] != CommandPrefix)
    return;
  const uint8_t* p = command + 2;
  const size_t parameters = count - 2;
  switch (command[1]) {
  case DefineCustomCharCommand:
    if (parameters == 9)
      RememberCustomChar(memory, p[0], p + 1);
    break;
  case SetBrightnessCommand:
    if (parameters == 1)
      Keep(&memory->Brightness, p[0]);
    break;
  case SetContrastCommand:
    if (parameters == 1)
      Keep(&memory->Contrast, p[0]);
    break;
  case BacklightOnCommand:
    Keep(&memory->Backlight, 1);
    break;
  case BacklightOffCommand:
    Keep(&memory->Backlight, 0);
    break;
  case OutputOnCommand:
  case OutputOffCommand:
    if (parameters == 1)
      Keep(&memory->Outputs[p[0]], command[1] == OutputOnCommand);
    break;
  case SetFanCommand:
    if (parameters == 2)
      Keep(&memory->Fans[p[0]], p[1]);
    break;
  case SetPositionCommand:
    if (parameters == 2)
      RememberPosition(memory, p[0], p[1]);
    break;
  default:
    break;
  }
}

// Stops at the first piece the sink refuses. `command` is reused for each command, so the sink
// must be done with the bytes when it returns.
bool ReplayDisplay(const DisplayMemory* memory, ReplaySink sink, void* context) {
  uint8_t command[MaxCommandBytes];
  for (unsigned n = 0; n < memory->SlotCount; ++n) {
    uint8_t slot = memory->SlotOrder[n];
    uint8_t number = static_cast<uint8_t>(slot + 1);
    if (!sink(command, EncodeCustomChar(command, number, memory->SlotRows[slot]), context))
      return false;
  }
  const RememberedByte& brightness = memory->Brightness;
  if (brightness.Set && !sink(command, EncodeSetBrightness(command, brightness.Value), context))
    return false;
  const RememberedByte& contrast = memory->Contrast;
  if (contrast.Set && !sink(command, EncodeSetContrast(command, contrast.Value), context))
    return false;
  const RememberedByte& backlight = memory->Backlight;
  if (backlight.Set && !sink(command, EncodeSetBacklight(command, backlight.Value), context))
    return false;
  for (unsigned i = 0; i < RememberedSwitches; ++i) {
    const RememberedByte& output = memory->Outputs[i];
    if (output.Set &&
        !sink(command, EncodeSetOutput(command, static_cast<uint8_t>(i), output.Value), context))
      return false;
  }
  for (unsigned i = 0; i < RememberedSwitches; ++i) {
    const RememberedByte& fan = memory->Fans[i];
    if (fan.Set &&
        !sink(command, EncodeSetFan(command, static_cast<uint8_t>(i), fan.Value), context))
      return false;
  }
  // Oldest first, so that later text again lands over earlier text. A newest run without text
  // still sends its position, which leaves the cursor where the host put it.
  for (unsigned n = 0; n < memory->RunCount; ++n) {
    const TextRun* run = NthRun(memory, n);
    if (run->Placed && !sink(command, EncodeSetPosition(command, run->First, run->Second), context))
      return false;
    if (run->Length > 0 && !sink(run->Bytes, run->Length, context))
      return false;
  }
  return true;
}
