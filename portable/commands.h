// Command bytes for the display. Each encoder writes one complete command into `out`, which
// must hold at least MaxCommandBytes, and returns the number of bytes written.
#pragma once
#include <stddef.h>
#include <stdint.h>

enum {
  CommandPrefix = 0xFE,
  MaxCommandBytes = 11, // prefix, command byte and up to nine parameters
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

// How many parameter bytes follow `command` after the prefix, or -1 when the display knows no
// such command (it then ignores the prefix and that byte).
int CommandParameterCount(uint8_t command);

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
