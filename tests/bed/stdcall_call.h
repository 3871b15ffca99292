// Calling an exported function the way a host does: through a bare pointer, every argument a
// full 32-bit stack word pushed last first, and the callee expected to pop them.
#pragma once
#include <cstdint>

struct StdcallOutcome {
  uint32_t Result;        // EAX after the call
  int32_t StackImbalance; // ESP after the call minus ESP before the arguments were pushed
};

StdcallOutcome CallStdcall(const void* function, const uint32_t* words, int count);
