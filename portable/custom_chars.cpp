/*
 * Converts the host's character numbers to slots and text codes, and its text to device bytes.
 */
#include "portable/custom_chars.h"

uint8_t CustomCharSlot(uint8_t number) {
  return static_cast<uint8_t>(number - 1);
}

uint8_t CustomCharIndex(uint8_t number) {
  return number == 1 ? SlotZeroTextCode : CustomCharSlot(number);
}

size_t PrepareTextForDevice(char* text) {
  size_t length = 0;
  for (; text[length] != '\0'; ++length) {
    if (static_cast<uint8_t>(text[length]) == SlotZeroTextCode)
      text[length] = '\0';
  }
  // Counted before replacement; strlen would now stop at a replaced byte.
  return length;
}
