// korvane_bench: loads KORVANE.dll as a host does and measures it against the emulated
// display in the test bed, then prints one table. Run it through scripts/bench.sh.
//   korvane_bench [--quick]   --quick: a tenth of the repetitions, to check that it runs
#include <cstdio>
#include <cstring>

#include "bench/benches.h"
#include "bench/report.h"
#include "tests/bed/bed.h"

int main(int argc, char** argv) {
  BenchOptions options;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0) {
      options.Quick = true;
    } else {
      std::fprintf(stderr, "usage: korvane_bench [--quick]\n");
      return 2;
    }
  }
  Driver();
  std::fprintf(stderr, "sending functions\n");
  RunSendBench(options);
  std::fprintf(stderr, "DISPLAYDLL_Init without an ID\n");
  RunInitBench(options);
  std::fprintf(stderr, "DISPLAYDLL_Init with an ID\n");
  RunProbeBench(options);
  std::fprintf(stderr, "DISPLAYDLL_ReadKey\n");
  RunReadKeyBench(options);
  RunImageBench();
  std::fprintf(stderr, "recovery\n");
  RunRecoveryBench(options);
  std::fprintf(stderr, "a display that keeps failing\n");
  RunUnwellBench(options);
  ResetRegistry();

  PrintReport();
  // The test bed helpers have reported any failed emulator command or registry call.
  if (BedHadTrouble() || AnyRequirementFailed()) {
    std::fprintf(stderr, "korvane_bench: some figures are void, see above\n");
    return 1;
  }
  return 0;
}
