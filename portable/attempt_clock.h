// When a lost display is looked for again, and a stalled one tried. Times are millisecond tick
// counts that wrap around every 2^32 ms.
//
// A lost display: at once after the loss (a display lost a second time is looked for at once
// too, however soon after the last attempt of the earlier loss), then at most once a second
// while it stays lost. A stalled display: a second after the stall, then once a second. Either
// way, after TriesAtFullPace failed tries in a row, twice as long after each further one, up to
// LongestAttemptIntervalMs: a failed try is a try of a stalled display that did not go through,
// or an attempt that opened a port whose display took the ID query but gave no whole answer, or
// did not take it (each such attempt costs the host the query's timeouts).
//
// A setback is a display that failed again soon after it came back: lost before it had stayed
// as long as the wait in force (a second, or longer after setbacks), or stalled less than
// StallSettleMs after a try went through. Each costs a reopen or a try and a restore, so from
// the second setback in a row on each one doubles the wait, up to LongestAttemptIntervalMs, and
// the first attempt of such a loss waits too. While a lost display waits longer than a second
// (after setbacks or failed tries), the registry is looked at once a second (no port opened): a
// display that is not there then was really unplugged, and its return is looked for at the first
// pace again. A loss or stall that is no setback starts again from the first wait, and each starts
// the count of failed tries again. A stall in the restore after a reopen keeps the count of the
// loss.
#pragma once
#include <stdint.h>

const uint32_t AttemptIntervalMs = 1000;
const uint32_t LongestAttemptIntervalMs = 16000;
const uint32_t StallSettleMs = 10000;
const uint32_t TriesAtFullPace = 5;

// `attempted` tells whether an attempt was made since the loss, at `lastAttempt`.
inline bool AttemptIsDue(bool attempted, uint32_t lastAttempt, uint32_t now,
                         uint32_t intervalMs = AttemptIntervalMs) {
  return !attempted || static_cast<uint32_t>(now - lastAttempt) >= intervalMs;
}

// The wait between attempts (or tries) after `setbacks` setbacks in a row: a second for none or
// one, then twice as long for each further one, up to LongestAttemptIntervalMs.
uint32_t AttemptIntervalAfter(uint32_t setbacks);

// What the session keeps to pace its attempts and tries. All zero: nothing lost or stalled.
struct AttemptPacing {
  bool Attempted; // an attempt (or try) was made since the loss (or stall), at:
  uint32_t LastAttemptTick;
  uint32_t Setbacks;    // in a row
  uint32_t FailedTries; // in a row, since the loss or the stall
  bool CameBack;        // the display came back (cleared by a loss or a stall), at:
  bool CameBackByTry;   // by a try that went through, rather than a reopen
  uint32_t CameBackTick;
  uint32_t LastLookTick; // the last look while the wait after setbacks was longer than a second
};

// The display was lost at `now`. Returns whether that is a setback.
bool PaceLoss(AttemptPacing* pacing, uint32_t now);
// The display stalled at `now`, during a restore when `restoring`. Returns whether that is a
// setback.
bool PaceStall(AttemptPacing* pacing, uint32_t now, bool restoring);
// Whether the next attempt of a lost display, or try of a stalled one, is due at `now`; when it
// is, it counts as made then.
bool TakeAttempt(AttemptPacing* pacing, uint32_t now);
// While a lost display waits longer than a second for its next attempt (after setbacks or failed
// tries): whether a look at the registry alone is due at `now`, at most once a second; when it
// is, it counts as made then. A look that finds the display gone calls PaceGone.
bool TakeLook(AttemptPacing* pacing, uint32_t now);
// The display was seen gone while it waited: it went away for real, which is no setback and no
// failed try. The counts start again, and the next attempt is due a second after the last.
inline void PaceGone(AttemptPacing* pacing) {
  pacing->Setbacks = 0;
  pacing->FailedTries = 0;
}
// A failed try (above).
inline void PaceFailedTry(AttemptPacing* pacing) {
  ++pacing->FailedTries;
}
// The display came back at `now`: by a reopen, or by a try that went through.
void PaceComeBack(AttemptPacing* pacing, uint32_t now, bool byTry);
