// Calling an exported function the way a host does, through a bare pointer. In 32-bit code every
// argument is a full 32-bit stack word pushed last first, and the callee is expected to pop them
// (stdcall). In 64-bit code the arguments go in RCX, RDX, R8 and R9 (at most four, which is all
// that any function of the driver takes), with the 32 bytes of stack that the callee may use,
// and the callee leaves the stack as it found it.
#pragma once
#include <cstdint>

// One argument as the host passes it: a stack word in 32-bit code, a register in 64-bit code.
using HostWord = uintptr_t;

// `value` as a 32-bit or byte argument with garbage above its 32 bits: in 64-bit code the upper
// half of an argument register is undefined, so the driver must not read it. (In 32-bit code a
// stack word has no more bits than the value.)
constexpr HostWord WithUpperGarbage(uint32_t value) {
#ifdef _WIN64
  return (HostWord{0x6B1D2F39u} << 32) | value;
#else
  return value;
#endif
}

struct StdcallOutcome {
  HostWord Result;        // EAX (32-bit) or all of RAX (64-bit) after the call
  int32_t StackImbalance; // the stack pointer after the call minus the one before the arguments
};

// Calls `function` with the `count` arguments `words`. In 64-bit code the registers of the
// arguments not given, and RAX, hold garbage at the call, so that a result that is not written
// in full, or an argument read that was not passed, shows.
StdcallOutcome CallStdcall(const void* function, const HostWord* words, int count);
