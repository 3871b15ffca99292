// The display's commands, once: the table below gives each command byte, how many parameter
// bytes follow it and what it sets on the display. Each encoder builds one command of the table
// (tests/portable/protocol_test.cpp checks it against its row), and the restore memory
// (display_memory.h) reads commands by it, also inside the host's text, and keeps and gives
// back what they set. The emulated display (emulator/command_decoder.h) has a table of its own,
// written from the display's side, which the tests hold this one against
// (tests/native/command_table_test.cpp).
//
// A new command: its byte below, its row in Commands (with a new Setting when it sets something
// that no other command sets), its encoder with its cases (tests/portable/encoder_cases.h), and
// the emulator's own row and effect. The restore memory then keeps it, unchanged.
#pragma once
#include <stddef.h>
#include <stdint.h>

enum {
  CommandPrefix = 0xFE,
  MaxCommandParameters = 9,
  MaxCommandBytes = 2 + MaxCommandParameters, // prefix, command byte, parameters
  SettingPlaces = 256,                        // the places that a command's first byte picks
};

enum CommandByte {
  IdQueryCommand = 0x35,
  SetPositionCommand = 0x47,
  SetBrightnessCommand = 0x98,
  SetContrastCommand = 0x50,
  BacklightOnCommand = 0x42,
  BacklightOffCommand = 0x46,
  DefineCustomCharCommand = 0x4E,
  OutputOnCommand = 0x57,
  OutputOffCommand = 0x56,
  SetFanCommand = 0xC0,
};

// What a command sets. Commands that set the same thing (on and off) share one Setting.
enum Setting {
  NoSetting,       // nothing to show: the ID query
  PositionSetting, // the cursor: the text after it goes on from there
  SlotSetting,
  BrightnessSetting,
  ContrastSetting,
  BacklightSetting,
  OutputSetting,
  FanSetting,
  Settings, // their number
};

// One command. What it sets lies in one place (Places 1), or in one of SettingPlaces places
// that its first parameter picks (Places SettingPlaces), or in none that the restore memory
// keeps as a setting (Places 0: no setting, or the position). A place holds the command byte
// that set it last and the Kept parameter bytes after the place byte; the parameters past those
// are not kept and go out again as 0 (the backlight's ignored byte).
struct CommandRow {
  uint8_t Byte;
  uint8_t Parameters;
  uint8_t Sets; // a Setting
  uint8_t Kept;
  uint16_t Places;
};

// Aligned as its type asks, whatever the compiler's flags (KORVANE_DLL_FLAGS ask the same of every
// table): the objects built with other flags then hold it at the same size, as the linker wants.
alignas(CommandRow) inline constexpr CommandRow Commands[] = {
    // byte, parameters, what it sets, parameters kept, places
    {IdQueryCommand, 0, NoSetting, 0, 0},
    {SetPositionCommand, 2, PositionSetting, 0, 0}, // column, row (the memory's runs)
    {SetBrightnessCommand, 1, BrightnessSetting, 1, 1},
    {SetContrastCommand, 1, ContrastSetting, 1, 1},
    {BacklightOnCommand, 1, BacklightSetting, 0, 1}, // its parameter is ignored, sent as 0
    {BacklightOffCommand, 0, BacklightSetting, 0, 1},
    {DefineCustomCharCommand, 9, SlotSetting, 8, SettingPlaces}, // slot, eight rows
    {OutputOnCommand, 1, OutputSetting, 0, SettingPlaces},       // output
    {OutputOffCommand, 1, OutputSetting, 0, SettingPlaces},
    {SetFanCommand, 2, FanSetting, 1, SettingPlaces}, // fan, value
};
constexpr size_t CommandCount = sizeof Commands / sizeof Commands[0];

// The row of `byte`, or null when the display knows no such command (it then ignores the prefix
// and that byte).
const CommandRow* FindCommand(uint8_t byte);

// How many parameter bytes follow `command` after the prefix, or -1 for no command.
int CommandParameterCount(uint8_t command);

namespace command_table {

// Every row fits the command buffer and keeps no more than it has; every byte is in one row and
// is not the prefix; each setting's commands agree on its places, and only settings have any.
constexpr bool Consistent() {
  for (size_t n = 0; n < CommandCount; ++n) {
    const CommandRow& row = Commands[n];
    const unsigned placeBytes = row.Places == SettingPlaces ? 1 : 0;
    if (row.Parameters > MaxCommandParameters || row.Kept + placeBytes > row.Parameters ||
        row.Byte == CommandPrefix || row.Sets >= Settings)
      return false;
    if ((row.Places != 0) != (row.Sets > PositionSetting) ||
        (row.Places != 0 && row.Places != 1 && row.Places != SettingPlaces))
      return false;
    for (size_t other = 0; other < n; ++other) {
      if (Commands[other].Byte == row.Byte)
        return false;
      if (Commands[other].Sets == row.Sets &&
          (Commands[other].Places != row.Places || Commands[other].Kept != row.Kept))
        return false;
    }
  }
  return true;
}

} // namespace command_table

static_assert(command_table::Consistent(),
              "a command row is too long, keeps more than it has, repeats a byte, or disagrees "
              "with another command of its setting");

// The two-byte ID query; the device answers with its ID, low byte first.
size_t EncodeIdQuery(uint8_t* out);
size_t EncodeSetPosition(uint8_t* out, uint8_t first, uint8_t second);
size_t EncodeSetBrightness(uint8_t* out, uint8_t level);
size_t EncodeSetContrast(uint8_t* out, uint8_t level);
size_t EncodeSetBacklight(uint8_t* out, uint8_t on);
// `rows` addresses exactly eight row bytes.
size_t EncodeCustomChar(uint8_t* out, uint8_t number, const uint8_t* rows);
size_t EncodeSetOutput(uint8_t* out, uint8_t output, uint8_t on);
size_t EncodeSetFan(uint8_t* out, uint8_t fan, uint8_t value);
