// How long an in-process fuzz test runs and from which seed. ctest runs a fixed, short number
// of rounds from a fixed seed; scripts/fuzz.sh sets KORVANE_FUZZ_SECONDS and KORVANE_FUZZ_SEED
// for a long run from a fresh seed. Round i is generated from seed + i alone, so that one
// failing round can be run again by itself.
#pragma once
#include <cstdint>
#include <string>

struct FuzzBudget {
  uint32_t Seed;
  int Rounds;     // when no time is set
  double Seconds; // 0: run Rounds rounds
  double StartMs;

  // Whether round `done` (counted from 0) is to run.
  bool Allows(int done) const;
};

// Reads the environment; `defaultRounds` is what ctest runs. Prints the seed.
FuzzBudget ReadFuzzBudget(const char* name, uint32_t defaultSeed, int defaultRounds);

// "KORVANE_FUZZ_SEED=<seed> KORVANE_FUZZ_ROUNDS=1": how to run round `round` alone.
std::string ReplayHint(const FuzzBudget& budget, int round);
