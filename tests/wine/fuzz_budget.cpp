/*
 * Sets how long a fuzz test runs: defaults from the caller, overridden by environment variables,
 * with the start time taken when the budget is read. The test then asks Allows before each round.
 */
#include "tests/wine/fuzz_budget.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace {

double NowMs() {
  LARGE_INTEGER frequency, now;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&now);
  return 1000.0 * static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

const char* Setting(const char* name) {
  const char* value = std::getenv(name);
  // An empty variable counts as unset, so the default stays in force.
  return value && *value ? value : nullptr;
}

} // namespace

bool FuzzBudget::Allows(int done) const {
  // A positive time takes precedence and the round count is then ignored. The clock is checked
  // only between rounds, so a round already begun may overrun the limit.
  if (Seconds > 0)
    return NowMs() - StartMs < Seconds * 1000;
  return done < Rounds;
}

FuzzBudget ReadFuzzBudget(const char* name, uint32_t defaultSeed, int defaultRounds) {
  FuzzBudget budget = {defaultSeed, defaultRounds, 0, NowMs()};
  if (const char* seed = Setting("KORVANE_FUZZ_SEED"))
    budget.Seed = static_cast<uint32_t>(std::strtoul(seed, nullptr, 10));
  if (const char* rounds = Setting("KORVANE_FUZZ_ROUNDS"))
    budget.Rounds = std::atoi(rounds);
  if (const char* seconds = Setting("KORVANE_FUZZ_SECONDS"))
    budget.Seconds = std::atof(seconds);
  if (budget.Seconds > 0)
    std::printf("[ fuzz     ] %s: seed %lu, %.0f s\n", name,
                static_cast<unsigned long>(budget.Seed), budget.Seconds);
  else
    std::printf("[ fuzz     ] %s: seed %lu, %d rounds\n", name,
                static_cast<unsigned long>(budget.Seed), budget.Rounds);
  return budget;
}

std::string ReplayHint(const FuzzBudget& budget, int round) {
  // With seed 100, round 7 gives 107, which a replay generates as its round 0. The sum is unsigned
  // and wraps past 2^32 - 1.
  return "KORVANE_FUZZ_SEED=" + std::to_string(budget.Seed + static_cast<uint32_t>(round)) +
         " KORVANE_FUZZ_ROUNDS=1";
}
