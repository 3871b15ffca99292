/*
 * Pushes a run of 32-bit words, calls through a bare pointer and measures how far from its
 * starting point the callee left ESP.
 */
#include "tests/bed/stdcall_call.h"

StdcallOutcome CallStdcall(const void* function, const uint32_t* words, int count) {
  StdcallOutcome outcome;
  // Counts down to zero: with three words, words[2] is pushed first and words[0] ends on top as
  // the first argument.
  uint32_t counter = static_cast<uint32_t>(count);
  // EDI keeps ESP from before the pushes; a correct stdcall callee leaves ESP equal to it.
  __asm__ volatile("movl %%esp, %%edi\n\t"
                   "1:\n\t"
                   "testl %%ecx, %%ecx\n\t"
                   "jz 2f\n\t"
                   "pushl -4(%%esi,%%ecx,4)\n\t"
                   "decl %%ecx\n\t"
                   "jmp 1b\n\t"
                   "2:\n\t"
                   "call *%%ebx\n\t"
                   "movl %%esp, %%edx\n\t"
                   "subl %%edi, %%edx\n\t"
                   "movl %%edi, %%esp\n\t"
                   : "=a"(outcome.Result), "=d"(outcome.StackImbalance), "+c"(counter)
                   : "b"(function), "S"(words)
                   : "edi", "memory", "cc");
  return outcome;
}
