// The leak measure of the Windows tests. Wine gives every new handle the lowest free slot of the
// process's handle table, registry keys included. The slots that a batch of fresh handles gets
// are therefore the same before and after a run of driver calls when nothing leaked; a handle
// left open takes one of the lowest free slots and pushes the batch's last slot up by one. The
// batch is larger than the number of handles the driver holds at once, so that a leak below a
// handle that is closed later still shows.
#pragma once
#include <windows.h>

#include <cstdint>
#include <ostream>

const int ProbeEvents = 16;

// The slots of a batch of fresh events, and of a registry key opened after them.
struct HandleProbe {
  uintptr_t Events[ProbeEvents];
  uintptr_t Key;
  bool operator==(const HandleProbe& other) const;
};

std::ostream& operator<<(std::ostream& out, const HandleProbe& probe);

HandleProbe ProbeHandles();

// Prints the probe as one line of the test's output, headed by `when`.
void PrintProbe(const char* when, const HandleProbe& probe);
