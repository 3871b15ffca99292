// Numbering of custom characters between the host (1 to 8), the device's slots (0 to 7) and
// the character codes that show them in text.
#pragma once
#include <stddef.h>
#include <stdint.h>

enum { CustomCharRows = 8 };

// The host puts this code in its text for slot 0, whose own code would end the text.
const uint8_t SlotZeroTextCode = 0x08;

// Slot of the host's custom character `number`: number - 1, modulo 256.
uint8_t CustomCharSlot(uint8_t number);

// Character code that shows custom character `number` in the host's text.
uint8_t CustomCharIndex(uint8_t number);

// Turns the host's text into the bytes the device shows: every SlotZeroTextCode becomes 0x00,
// in place. Returns the text's length, which is the number of bytes to send.
size_t PrepareTextForDevice(char* text);
