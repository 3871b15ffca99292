/*
 * Plays threads in virtual time by switching between fibers. RunUntil is the loop: it runs due
 * timers, frees ended threads, then switches to a runnable thread, which keeps control until it
 * blocks, yields in Preempt or ends. The clock moves only when no thread can run, and then
 * straight to the next timer or timeout. Thread picks, preemptions and single wakes draw from one
 * generator, so one draw more or less can change the rest of a run.
 */
#include "tests/sim/world.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace sim {

uint64_t Rng::Next() {
  uint64_t z = (State += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

uint32_t Rng::Below(uint32_t below) {
  return below == 0 ? 0 : static_cast<uint32_t>(Next() % below);
}

int64_t Rng::Between(int64_t lo, int64_t hi) {
  if (hi <= lo)
    return lo;
  return lo + static_cast<int64_t>(Next() % static_cast<uint64_t>(hi - lo + 1));
}

bool Rng::Chance(double p) {
  // The top 53 bits scaled by 2^-53 give a value from 0 up to but not including 1, so p = 0 never
  // holds and p = 1 always does.
  return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0) < p;
}

namespace {

bool TimerLater(const Timer& a, const Timer& b) {
  // The standard heap functions keep the greatest element in front, so the comparison is reversed:
  // the earliest timer leads, and of two due at 5 the one with the lower Order.
  return a.When != b.When ? a.When > b.When : a.Order > b.Order;
}

const SIZE_T FiberStack = 256 * 1024;

// The world whose scheduler a fiber returns to when its thread ends (one world at a time).
World* Scheduling = nullptr;

} // namespace

World::World(uint64_t seed) : Rand(seed) {
  // Any start of the tick count: a run of more than 49.7 days, or one that starts near the
  // end, crosses its wrap.
  TickStart = Rand.Next() & 0xFFFFFFFFull;
  Scheduling = this;
  SchedulerFiber = ConvertThreadToFiber(nullptr);
  if (!SchedulerFiber) {
    std::fprintf(stderr, "sim: ConvertThreadToFiber failed, error %lu\n", GetLastError());
    std::exit(2);
  }
}

World::~World() {
  for (Thread* t : All) {
    if (t->Fiber)
      DeleteFiber(t->Fiber);
    delete t;
  }
  ConvertFiberToThread();
}

void CALLBACK World::FiberMain(LPVOID parameter) {
  Thread* t = static_cast<Thread*>(parameter);
  t->Run();
  t->Now = Thread::State::Ended;
  // A fiber function that returned would end the real thread, so an ended fiber keeps handing
  // control back until it is deleted.
  for (;;)
    SwitchToFiber(Scheduling->SchedulerFiber);
}

Thread& World::Start(int process, const std::string& name, std::function<void()> run) {
  Thread* t = new Thread;
  t->Id = NextThreadId++;
  t->Process = process;
  t->Name = name;
  t->Run = std::move(run);
  All.push_back(t);
  return *t;
}

void World::KillProcess(int process) {
  for (Thread* t : All) {
    if (t->Process == process && t->Now != Thread::State::Ended) {
      t->Killed = true;
      t->Now = Thread::State::Ended;
    }
  }
}

void World::SwitchToScheduler() {
  Thread* self = Running;
  SwitchToFiber(SchedulerFiber);
  Running = self;
}

void World::Preempt() {
  if (!Running)
    return;
  ++Switches;
  // Count the others that could run; with none, or when the seed says so, go on.
  size_t others = 0;
  for (Thread* t : All)
    if (t != Running && t->Now == Thread::State::Runnable)
      ++others;
  // With two others, the thread goes on at once in one case of three. Otherwise it stays runnable,
  // so Pick may still choose it again.
  if (others == 0 || Rand.Below(static_cast<uint32_t>(others + 1)) == 0)
    return;
  SwitchToScheduler();
}

bool World::Block(const void* on, Ms wakeAt) {
  Thread* self = Running;
  self->Now = Thread::State::Blocked;
  self->WaitsOn = on;
  self->WakeAt = wakeAt;
  // Cleared before the switch: only WakeAll and WakeOne set it, so it is still false when RunUntil
  // wakes the thread for its time.
  self->Woken = false;
  SwitchToScheduler();
  return self->Woken;
}

void World::WakeAll(const void* on) {
  for (Thread* t : All) {
    // Sleepers wait on null, and the last test keeps a null `on` from waking them.
    if (t->Now == Thread::State::Blocked && t->WaitsOn == on && on) {
      t->Now = Thread::State::Runnable;
      t->Woken = true;
      t->WaitsOn = nullptr;
    }
  }
}

Thread* World::WakeOne(const void* on) {
  std::vector<Thread*> waiting;
  for (Thread* t : All)
    if (t->Now == Thread::State::Blocked && t->WaitsOn == on && on)
      waiting.push_back(t);
  if (waiting.empty())
    return nullptr;
  Thread* t = waiting[Rand.Below(static_cast<uint32_t>(waiting.size()))];
  t->Now = Thread::State::Runnable;
  t->Woken = true;
  t->WaitsOn = nullptr;
  return t;
}

bool World::AnyWaiting(const void* on) const {
  for (Thread* t : All)
    if (t->Now == Thread::State::Blocked && t->WaitsOn == on)
      return true;
  return false;
}

void World::SleepFor(Ms ms) {
  if (ms <= 0) {
    Preempt();
    return;
  }
  Block(nullptr, Clock + ms);
}

void World::At(Ms when, std::function<void()> action) {
  Timers.push_back({std::max(when, Clock), TimerOrder++, std::move(action)});
  std::push_heap(Timers.begin(), Timers.end(), TimerLater);
}

Thread* World::Pick() {
  std::vector<Thread*> runnable;
  for (Thread* t : All)
    if (t->Now == Thread::State::Runnable)
      runnable.push_back(t);
  if (runnable.empty())
    return nullptr;
  return runnable.size() == 1 ? runnable[0]
                              : runnable[Rand.Below(static_cast<uint32_t>(runnable.size()))];
}

void World::RunDueTimers() {
  while (!Timers.empty() && Timers.front().When <= Clock) {
    std::pop_heap(Timers.begin(), Timers.end(), TimerLater);
    // Taken off the heap before it runs, because the action may call At, which reorders and can
    // reallocate Timers.
    Timer due = std::move(Timers.back());
    Timers.pop_back();
    due.Action();
  }
}

void World::Reap() {
  for (size_t i = 0; i < All.size();) {
    Thread* t = All[i];
    if (t->Now == Thread::State::Ended && t != Running) {
      if (t->Fiber)
        DeleteFiber(t->Fiber);
      delete t;
      All.erase(All.begin() + static_cast<long>(i));
    } else {
      ++i;
    }
  }
}

bool World::RunUntil(Ms until, const std::function<bool()>& stop) {
  for (;;) {
    RunDueTimers();
    Reap();
    Thread* next = Clock >= SuspendedUntil ? Pick() : nullptr;
    if (next) {
      // The fiber is made at the first pick, so a thread killed before that never has one.
      if (!next->Fiber) {
        next->Fiber = CreateFiberEx(FiberStack, FiberStack, 0, &World::FiberMain, next);
        if (!next->Fiber) {
          Failure = "CreateFiberEx failed";
          return false;
        }
      }
      Running = next;
      SwitchToFiber(next->Fiber);
      Running = nullptr;
      continue;
    }
    // Nothing can run: time moves to the next thing due.
    const bool suspended = Clock < SuspendedUntil;
    Ms due = -1;
    if (!Timers.empty())
      due = Timers.front().When;
    // Timeouts count only while threads may run. Suspended until 100, with a timer at 50 and a
    // timeout at 30, the clock goes to 50 and then to 100, where the thread wakes.
    if (!suspended) {
      for (Thread* t : All)
        if (t->Now == Thread::State::Blocked && t->WakeAt >= 0 && (due < 0 || t->WakeAt < due))
          due = t->WakeAt;
    } else if (due < 0 || due > SuspendedUntil) {
      due = SuspendedUntil;
    }
    if (due < 0) {
      bool anyBlocked = false;
      for (Thread* t : All)
        anyBlocked = anyBlocked || t->Now == Thread::State::Blocked;
      if (anyBlocked) {
        Failure = "deadlock: every thread is blocked and nothing is due";
        return false;
      }
      return true; // nothing left at all
    }
    if (due > until) {
      Clock = until;
      return true;
    }
    // A wake time already past must not turn the clock back.
    Clock = std::max(Clock, due);
    for (Thread* t : All) {
      if (t->Now == Thread::State::Blocked && t->WakeAt >= 0 && t->WakeAt <= Clock &&
          Clock >= SuspendedUntil) {
        t->Now = Thread::State::Runnable;
        t->WaitsOn = nullptr;
      }
    }
    // Asked after the clock step but before the timers due at this moment run; on a stop they stay
    // queued for the next call.
    if (stop && stop())
      return true;
  }
}

} // namespace sim
