/*
 * Turns a read's result into a key word; NoKey lies above every byte value.
 */
#include "portable/keys.h"

uint32_t KeyWordFromRead(uint32_t bytesRead, uint8_t byte) {
  return bytesRead == 1 ? byte : NoKey;
}
