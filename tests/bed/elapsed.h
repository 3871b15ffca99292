// Wall-clock time of a call, for the few tests whose behaviour is a bound on how long a call
// may block, and Init run on a watchdog thread, so that a hang fails the test instead of
// stopping the whole run.
#pragma once
#include <functional>

#include "tests/bed/bed.h"
#include "tests/bed/line_timing.h"

// Added to every bound: the test machines are noisy, and a call that hangs exceeds any bound by
// far more than this.
const double BoundSlackMs = 1000;

double MillisecondsFor(const std::function<void()>& call);

// Calls DISPLAYDLL_Init on another thread and waits `boundMs` plus BoundSlackMs for it. When it
// has not returned by then, the test fails, `unstick` is called to end whatever keeps it busy,
// and the call is awaited.
InitResult InitWithinBound(const char* parameters, double boundMs,
                           const std::function<void()>& unstick);
