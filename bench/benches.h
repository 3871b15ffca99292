// The parts of the bench; each sets up its own registry layout and emulated displays, adds its
// rows to the report and leaves the driver closed.
#pragma once

struct BenchOptions {
  int Repetitions(int full) const { return Quick ? (full + 9) / 10 : full; }
  bool Quick = false; // a tenth of the repetitions: to see that the bench runs, not to measure
};

// Every sending function against WriteFile + FlushFileBuffers of the same bytes.
void RunSendBench(const BenchOptions& options);
// DISPLAYDLL_Init without an ID against opening and configuring the port alone.
void RunInitBench(const BenchOptions& options);
// DISPLAYDLL_Init with an ID against the floor of one drain timeout plus the answer.
void RunProbeBench(const BenchOptions& options);
// DISPLAYDLL_ReadKey: latency of a key byte and the empty poll.
void RunReadKeyBench(const BenchOptions& options);
// The size of KORVANE.dll and what it imports.
void RunImageBench();
// Calls while the display is lost, one recovery attempt, and the restore after a return. It
// points the driver's imports at counting functions for good, so it runs last.
void RunRecoveryBench(const BenchOptions& options);
// A display that keeps failing, in every pattern: the host's time blocked, the worst call and the
// trace lines. Runs after the recovery bench, whose redirections it uses.
void RunUnwellBench(const BenchOptions& options);
