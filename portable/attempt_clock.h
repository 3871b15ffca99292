// When a lost display is looked for again: at once after every loss (a display lost a second
// time is looked for at once too, however soon after the last attempt of the earlier loss),
// then at most once a second while it stays lost. Times are millisecond tick counts that wrap
// around every 2^32 ms.
#pragma once
#include <stdint.h>

const uint32_t AttemptIntervalMs = 1000;

// `attempted` tells whether an attempt was made since the loss, at `lastAttempt`.
inline bool AttemptIsDue(bool attempted, uint32_t lastAttempt, uint32_t now) {
  return !attempted || static_cast<uint32_t>(now - lastAttempt) >= AttemptIntervalMs;
}
