// A desk's life in the simulated world: its displays, the host processes (each its own copy of
// KORVANE.dll, its threads fibers), their traffic, the faults that the seed picks, and the checks
// at every quiet point (no host thread inside the driver).
#pragma once
#include <cstdint>
#include <string>

namespace sim {

struct DeskOptions {
  std::string Kind = "one"; // one, two, four, threads
  double Days = 1;
  uint64_t Seed = 1;
  std::wstring Dll = L"KORVANE.dll"; // the driver that each process loads a copy of
  std::string LogFile;               // every event, for comparing two runs byte for byte
  bool BreakWorldRule = false;       // handles outlive a replug: the checks must see it
  bool ExpectFailure = false;        // the run must fail (a planted fault)
  bool Quiet = false;
};

// The desk kinds, for the usage text.
extern const char* const DeskKinds[4];

// Runs the desk; prints its figures (and, on a failure, the seed, the step, the virtual time
// and the last trace lines). Returns 0 when every check held, 1 when one failed, 2 when the run
// could not be set up.
int RunDesk(const DeskOptions& options);

} // namespace sim
