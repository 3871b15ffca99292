// The ways DISPLAYDLL_Init fails, each leaving the walk at another point: one table for the
// tests that check each failure's text (and that the driver stays closed) and for those that
// check that no failure leaves a handle or registry key open.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "tests/bed/bed.h"

// The installed display of the setups, where there is one, is on this port; a COM link to
// /dev/null (opens, reads nothing, takes every write) on the other.
const int FailureCom = 11;
const int FailureNullCom = 19;

struct InitFailure {
  const char* Name;
  std::function<void()> Arrange; // sets the failure up on a clean bed
  const char* Parameters;
  const char* Text;
  Bytes ReceivedOnFailureCom; // all that the display on FailureCom, where there is one, gets
  // The probe waits out its drain timeout on a quiet line (about 1.3 s a call), too long for
  // many cycles.
  bool Slow;
  std::function<void()> Restore; // undoes what ResetBed cannot undo, before it
  // The driver's trace lines of the Init, without their prefix and line end.
  std::vector<std::string> Trace;
};

const std::vector<InitFailure>& InitFailures();
