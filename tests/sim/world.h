// The simulated machine's time and threads: a virtual clock, host threads as fibers on the one
// real thread, the next one to run chosen by the seed at every call that the driver makes of
// Windows, and the waits that Windows' calls make (a sleep, a timeout, a lock, a condition
// variable, bytes due on a line) played in virtual time. Nothing here reads a real clock or
// starts a real thread: the same seed gives the same run.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sim {

// Virtual milliseconds since the start of the run.
using Ms = int64_t;

// A small, fast generator whose sequence depends on nothing but its seed (splitmix64).
struct Rng {
  uint64_t State;
  explicit Rng(uint64_t seed = 1) : State(seed) {}
  uint64_t Next();
  // 0 to below - 1 (0 when below is 0).
  uint32_t Below(uint32_t below);
  // lo to hi, both included.
  int64_t Between(int64_t lo, int64_t hi);
  bool Chance(double p);
};

// A simulated thread. Its Run is called on its own fiber; when it returns, the thread ends.
struct Thread {
  int Id = 0;
  int Process = 0;
  std::string Name;
  std::function<void()> Run;
  LPVOID Fiber = nullptr;
  DWORD LastError = 0;
  enum class State { Runnable, Blocked, Ended } Now = State::Runnable;
  Ms WakeAt = -1;                // when a blocked thread wakes by itself; -1: only when woken
  const void* WaitsOn = nullptr; // what it waits for (a lock, a condition variable, a port)
  bool Woken = false;            // set when it was woken rather than timed out
  bool Killed = false;           // its process was ended: it never runs again
};

// Something in the world that falls due at a time of its own (a device's timer, a fault).
struct Timer {
  Ms When;
  uint64_t Order; // the order of scheduling, for timers due at the same moment
  std::function<void()> Action;
};

class World {
public:
  explicit World(uint64_t seed);
  ~World();

  Ms Now() const { return Clock; }
  // The tick count that Windows would give: a start picked by the seed, wrapping at 2^32.
  DWORD TickCount() const { return static_cast<DWORD>(TickStart + static_cast<uint64_t>(Clock)); }
  uint32_t TickStartValue() const { return static_cast<uint32_t>(TickStart); }
  Rng& Random() { return Rand; }

  // Starts a thread of `process`; it first runs when the scheduler picks it.
  Thread& Start(int process, const std::string& name, std::function<void()> run);
  // The thread that runs now (null on the scheduler's own).
  Thread* Current() const { return Running; }
  // Ends every thread of `process` where it stands, as Windows ends a killed process's threads.
  void KillProcess(int process);
  const std::vector<Thread*>& Threads() const { return All; }

  // A point at which another thread may run: the seed picks whether the current thread goes on.
  void Preempt();
  // Blocks the current thread until `wakeAt` (virtual time; -1 for never) or until Wake(on);
  // returns true when it was woken, false when its time came.
  bool Block(const void* on, Ms wakeAt);
  // Wakes the threads blocked on `on`: all of them, or the one the seed picks (returns it, or
  // null when none waits).
  void WakeAll(const void* on);
  Thread* WakeOne(const void* on);
  bool AnyWaiting(const void* on) const;
  // Sleeps the current thread for `ms` of virtual time (0: a preemption point only).
  void SleepFor(Ms ms);

  // Schedules `action` at `when` on the scheduler (never on a thread's fiber).
  void At(Ms when, std::function<void()> action);

  // Runs until `until` or until `stop` returns true at a moment when time moves; returns false
  // with Failure set when every thread is blocked for ever and no timer is due (a deadlock).
  bool RunUntil(Ms until, const std::function<bool()>& stop = nullptr);

  // While set, no thread runs and time moves to it at once (the machine sleeps).
  void SuspendThreadsUntil(Ms when) { SuspendedUntil = when; }

  std::string Failure;
  uint64_t Switches = 0;

private:
  static void CALLBACK FiberMain(LPVOID parameter);
  Thread* Pick();
  void SwitchToScheduler();
  void RunDueTimers();
  void Reap();

  Rng Rand;
  Ms Clock = 0;
  uint64_t TickStart = 0;
  LPVOID SchedulerFiber = nullptr;
  Thread* Running = nullptr;
  std::vector<Thread*> All;
  std::vector<Timer> Timers; // a heap on When, Order
  uint64_t TimerOrder = 0;
  int NextThreadId = 1;
  Ms SuspendedUntil = 0;
};

} // namespace sim
