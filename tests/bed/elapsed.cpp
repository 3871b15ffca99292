/*
 * Times a call with the performance counter, and runs InitDriver on a thread of its own so that a
 * wait with a limit can tell a hang. The two threads share one PendingInit: the caller fills in
 * Parameters, RunInit writes Result.
 */
#include "tests/bed/elapsed.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace {

struct PendingInit {
  const char* Parameters;
  InitResult Result;
};

DWORD WINAPI RunInit(void* pending) {
  PendingInit& p = *static_cast<PendingInit*>(pending);
  p.Result = InitDriver(p.Parameters);
  return 0;
}

} // namespace

double MillisecondsFor(const std::function<void()>& call) {
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  call();
  QueryPerformanceCounter(&end);
  return 1000.0 * static_cast<double>(end.QuadPart - start.QuadPart) /
         static_cast<double>(frequency.QuadPart);
}

InitResult InitWithinBound(const char* parameters, double boundMs,
                           const std::function<void()>& unstick) {
  PendingInit pending = {parameters, {nullptr, 0x5A}};
  HANDLE thread = CreateThread(NULL, 0, RunInit, &pending, 0, NULL);
  if (!thread) {
    ADD_FAILURE() << "cannot start a thread for DISPLAYDLL_Init";
    return pending.Result;
  }
  DWORD waitMs = static_cast<DWORD>(boundMs + BoundSlackMs);
  if (WaitForSingleObject(thread, waitMs) == WAIT_TIMEOUT) {
    ADD_FAILURE() << "DISPLAYDLL_Init(\"" << parameters << "\") did not return within " << waitMs
                  << " ms";
    unstick();
    // The wait has no limit because the thread still uses `pending`, which lives on this stack;
    // returning earlier would leave it writing into a dead frame.
    WaitForSingleObject(thread, INFINITE);
  }
  CloseHandle(thread);
  return pending.Result;
}
