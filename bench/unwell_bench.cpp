// A display that keeps failing, in every pattern of tests/bed/unwell.h, under a host that calls
// about ten times a second: what the host's calls were blocked for a minute, the longest call,
// and the trace lines an hour that the pattern costs once its first lines are out. Each pattern
// is played for a minute of the host's time on the bed's test clock, with the waits real (the
// write timeouts that the bed plays, the driver's own sleeps): a call's time is its wall time.
#include "bench/benches.h"

#include <string>

#include "bench/report.h"
#include "tests/bed/bed.h"
#include "tests/bed/unwell.h"

namespace {

const int Com = 97;

} // namespace

void RunUnwellBench(const BenchOptions& options) {
  ResetRegistry();
  const double minutes = options.Quick ? 0.1 : 2;
  for (const UnwellPattern& pattern : UnwellPatterns()) {
    const UnwellFigures figures = PlayUnwellPattern(pattern, Com, minutes, false);
    Require(figures.Calls > 0, std::string("the unwell bench could not play: ") + pattern.Name);
    const double share = figures.BlockedPerMinuteMs() / 60000;
    AddRow({std::string("A display that keeps failing: ") + pattern.Name,
            Format("%.0f ms blocked a minute", figures.BlockedPerMinuteMs()),
            "the worst call " + FormatDuration(figures.WorstCallMs * 1000) + "; " +
                Format("%.0f trace lines an hour", figures.TraceLinesPerHour),
            Format("%.3f", share), options.Quick ? "" : "\xE2\x89\xA4 0.05 of the host's time"});
  }
  ResetRegistry();
  AddNote("A display that keeps failing: each pattern played for " + Format("%.1f", minutes) +
          " minutes of a host that sets a position and writes 20 bytes about ten times a second, "
          "on the test clock, the bed's failures and write timeouts played for real; the ratio "
          "is the share of the host's time that its calls were blocked; the trace lines an hour "
          "count those after the first minute (after the first half of a shorter play). A "
          "play shorter than the longest wait between tries (16 s), as in the quick mode, "
          "shows only the first, closer tries, and holds no goal.");
}
