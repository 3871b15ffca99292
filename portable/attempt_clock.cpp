#include "portable/attempt_clock.h"

namespace {

const uint32_t MostSetbacks = 16; // far past the longest wait; the count stops there

// Counts one more setback when `setback`, else starts the count again; returns `setback`.
bool CountSetback(AttemptPacing* pacing, bool setback) {
  if (!setback)
    pacing->Setbacks = 0;
  else if (pacing->Setbacks < MostSetbacks)
    ++pacing->Setbacks;
  return setback;
}

// The wait in force: a second, longer after setbacks and after failed tries.
uint32_t WaitInForce(const AttemptPacing* pacing) {
  const uint32_t tries = pacing->FailedTries;
  const uint32_t slower = tries >= TriesAtFullPace ? tries - TriesAtFullPace + 2 : 0;
  return AttemptIntervalAfter(pacing->Setbacks + slower);
}

} // namespace

uint32_t AttemptIntervalAfter(uint32_t setbacks) {
  uint32_t interval = AttemptIntervalMs;
  for (uint32_t n = 1; n < setbacks && interval < LongestAttemptIntervalMs; ++n)
    interval *= 2;
  return interval < LongestAttemptIntervalMs ? interval : LongestAttemptIntervalMs;
}

bool PaceLoss(AttemptPacing* pacing, uint32_t now) {
  const bool setback =
      CountSetback(pacing, pacing->CameBack &&
                               now - pacing->CameBackTick < AttemptIntervalAfter(pacing->Setbacks));
  pacing->CameBack = false;
  pacing->FailedTries = 0;
  // At once for the first loss, and for the first setback; after the wait, from the second.
  pacing->Attempted = pacing->Setbacks > 1;
  pacing->LastAttemptTick = now;
  return setback;
}

bool PaceStall(AttemptPacing* pacing, uint32_t now, bool restoring) {
  const bool setback =
      pacing->CameBack && pacing->CameBackByTry && now - pacing->CameBackTick < StallSettleMs;
  if (!restoring || pacing->CameBackByTry) // the restore after a reopen keeps the loss's count
    CountSetback(pacing, setback);
  pacing->CameBack = false;
  pacing->FailedTries = 0;
  pacing->Attempted = true; // the stalled write counts as the first try
  pacing->LastAttemptTick = now;
  return setback;
}

bool TakeAttempt(AttemptPacing* pacing, uint32_t now) {
  if (!AttemptIsDue(pacing->Attempted, pacing->LastAttemptTick, now, WaitInForce(pacing)))
    return false;
  pacing->Attempted = true;
  pacing->LastAttemptTick = now;
  return true;
}

bool TakeLook(AttemptPacing* pacing, uint32_t now) {
  if (WaitInForce(pacing) <= AttemptIntervalMs || now - pacing->LastLookTick < AttemptIntervalMs)
    return false;
  pacing->LastLookTick = now;
  return true;
}

void PaceComeBack(AttemptPacing* pacing, uint32_t now, bool byTry) {
  pacing->CameBack = true;
  pacing->CameBackByTry = byTry;
  pacing->CameBackTick = now;
}
