/*
 * Builds the display's commands in the caller's buffer and looks command bytes up in the table.
 * Each encoder lets StartCommand write the first two bytes, appends its parameters from the
 * returned index and returns the total length. The buffer's size is not checked here:
 * MaxCommandBytes (11) holds the longest command, the custom character's.
 */
#include "portable/commands.h"

#include "portable/custom_chars.h"

namespace {

size_t StartCommand(uint8_t* out, uint8_t command) {
  out[0] = CommandPrefix;
  out[1] = command;
  return 2;
}

} // namespace

const CommandRow* FindCommand(uint8_t byte) {
  for (const CommandRow& row : Commands) {
    if (row.Byte == byte)
      return &row;
  }
  return NULL;
}

int CommandParameterCount(uint8_t command) {
  const CommandRow* row = FindCommand(command);
  // -1 keeps an unknown byte apart from a command without parameters, such as the ID query, which
  // gives 0.
  return row ? row->Parameters : -1;
}

size_t EncodeIdQuery(uint8_t* out) {
  return StartCommand(out, IdQueryCommand);
}

size_t EncodeSetPosition(uint8_t* out, uint8_t first, uint8_t second) {
  size_t n = StartCommand(out, SetPositionCommand);
  out[n++] = first;
  out[n++] = second;
  return n;
}

size_t EncodeSetBrightness(uint8_t* out, uint8_t level) {
  size_t n = StartCommand(out, SetBrightnessCommand);
  out[n++] = level;
  return n;
}

size_t EncodeSetContrast(uint8_t* out, uint8_t level) {
  size_t n = StartCommand(out, SetContrastCommand);
  out[n++] = level;
  return n;
}

size_t EncodeSetBacklight(uint8_t* out, uint8_t on) {
  if (on == 0)
    return StartCommand(out, BacklightOffCommand);
  size_t n = StartCommand(out, BacklightOnCommand);
  // The table counts this ignored byte as a parameter; without it the next byte sent would be
  // taken for it.
  out[n++] = 0x00;
  return n;
}

size_t EncodeCustomChar(uint8_t* out, uint8_t number, const uint8_t* rows) {
  size_t n = StartCommand(out, DefineCustomCharCommand);
  // Slots start at 0, so the host's character 1 goes out as slot 0.
  out[n++] = CustomCharSlot(number);
  for (int row = 0; row < CustomCharRows; ++row)
    out[n++] = rows[row];
  return n;
}

size_t EncodeSetOutput(uint8_t* out, uint8_t output, uint8_t on) {
  size_t n = StartCommand(out, on != 0 ? OutputOnCommand : OutputOffCommand);
  out[n++] = output;
  return n;
}

size_t EncodeSetFan(uint8_t* out, uint8_t fan, uint8_t value) {
  size_t n = StartCommand(out, SetFanCommand);
  out[n++] = fan;
  out[n++] = value;
  return n;
}
