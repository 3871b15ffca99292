#include "tests/bed/stdcall_call.h"

#include <cstdlib>

#ifdef _WIN64

StdcallOutcome CallStdcall(const void* function, const HostWord* words, int count) {
  if (count < 0 || count > 4)
    std::abort(); // no function of the driver takes more than four arguments
  HostWord registers[4] = {0xBADC0FFEE0DDF00Dull, 0xBADC0FFEE0DDF00Dull, 0xBADC0FFEE0DDF00Dull,
                           0xBADC0FFEE0DDF00Dull};
  for (int i = 0; i < count; ++i)
    registers[i] = words[i];
  StdcallOutcome outcome;
  int64_t imbalance = 0;
  // R12 keeps RSP from before; R13 the RSP of the call (16-byte aligned, 32 bytes of home space
  // for the callee), which a correct callee returns to.
  __asm__ volatile("movq %%rsp, %%r12\n\t"
                   "andq $-16, %%rsp\n\t"
                   "subq $32, %%rsp\n\t"
                   "movq %%rsp, %%r13\n\t"
                   "movq 0(%%rsi), %%rcx\n\t"
                   "movq 8(%%rsi), %%rdx\n\t"
                   "movq 16(%%rsi), %%r8\n\t"
                   "movq 24(%%rsi), %%r9\n\t"
                   "movabsq $0xFEEDFACECAFEBEEF, %%rax\n\t"
                   "call *%%rbx\n\t"
                   "movq %%rsp, %%rdx\n\t"
                   "subq %%r13, %%rdx\n\t"
                   "movq %%r12, %%rsp\n\t"
                   : "=a"(outcome.Result), "=d"(imbalance)
                   : "b"(function), "S"(registers)
                   : "rcx", "r8", "r9", "r10", "r11", "r12", "r13", "xmm0", "xmm1", "xmm2", "xmm3",
                     "xmm4", "xmm5", "memory", "cc");
  outcome.StackImbalance = static_cast<int32_t>(imbalance);
  return outcome;
}

#else

StdcallOutcome CallStdcall(const void* function, const HostWord* words, int count) {
  StdcallOutcome outcome;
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

#endif
