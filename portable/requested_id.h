// The device ID that the host's parameter text asks for.
#pragma once
#include <stdint.h>

// Any device will do.
const int32_t AnyDeviceId = -1;

// An empty text asks for any device. Otherwise the text is read as strtoul reads it in base
// 16 with 32-bit unsigned long (leading white space, an optional sign, an optional 0x or 0X,
// hexadecimal digits up to the first other character; 0 when there is no digit; 0xFFFFFFFF
// when the digits overflow; a minus sign negates modulo 2^32), and the result is taken as a
// signed number, so that every value of 0x80000000 or more also means any device.
int32_t ParseRequestedId(const char* text);
