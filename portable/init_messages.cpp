/*
 * Turns the fixed texts of start-up failures into messages in the caller's buffer, with no heap or
 * shared state. FormatKeysFailure picks the text for a registry key and passes it to
 * FormatInitMessage, which copies it and puts the code in place of %lX.
 */
#include "portable/init_messages.h"

#include "portable/hex_digits.h"

const char EnumerationMissingText[] =
    "The KORVANE+ enumeration does not exist, are there any KORVANE+ devices installed?";
const char EnumerationErrorText[] = "Failed to query the KORVANE+ enumeration value (0x%lX)";
const char SerialMapMissingText[] = "The Device Map Serial COMM registry key does not exist, "
                                    "likely no KORVANE+ devices are currently attached";
const char SerialMapErrorText[] = "Failed to open the Device Map Serial COMM registry key (0x%lX)";
const char IdNotFoundText[] = "A KORVANE+ device with that ID was not found, did you type the "
                              "right value and is the device plugged in and properly installed?";
const char NoPortsText[] =
    "No KORVANE+ COM ports found, is the device plugged in and properly installed?";
const char PortBusyText[] = "KORVANE COM port cannot be opened, is another program using it?";

char* FormatInitMessage(char* out, size_t outSize, const char* text, unsigned long code) {
  if (outSize == 0)
    return out;
  size_t length = 0;
  // One byte stays free for the terminator; a message that does not fit is cut short.
  const size_t limit = outSize - 1;
  for (const char* p = text; *p && length < limit; ++p) {
    if (p[0] == '%' && p[1] == 'l' && p[2] == 'X') {
      char digits[2 * sizeof code];
      int count = 0;
      unsigned long rest = code;
      // Runs at least once, so code 0 gives "0". Digits come lowest first: 0x1F stores F, then 1,
      // and the next loop writes them backwards as 1F.
      do {
        digits[count++] = HexDigits[rest & 0xF];
        rest >>= 4;
      } while (rest != 0);
      while (count > 0 && length < limit)
        out[length++] = digits[--count];
      // The loop's own ++p passes the third character of %lX.
      p += 2;
    } else {
      out[length++] = *p;
    }
  }
  out[length] = '\0';
  return out;
}

char* FormatKeysFailure(char* out, size_t outSize, bool serialMap, bool missing,
                        unsigned long code) {
  // The missing texts hold no %lX, so code shows only in the error texts.
  const char* text = serialMap ? (missing ? SerialMapMissingText : SerialMapErrorText)
                               : (missing ? EnumerationMissingText : EnumerationErrorText);
  return FormatInitMessage(out, outSize, text, code);
}
