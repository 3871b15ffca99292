// Key input: one byte from the device becomes the host's key word.
#pragma once
#include <stdint.h>

// Returned when no key byte came within the read timeout.
const uint32_t NoKey = 0xFF00;

// `bytesRead` is the count the one-byte read reported; `byte` is what it read.
uint32_t KeyWordFromRead(uint32_t bytesRead, uint8_t byte);
