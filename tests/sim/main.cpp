// korvane_sim: a deterministic simulation of the built KORVANE.dll through simulated days of a
// desk's life (tests/sim/desk.h), replayable from its seed. Run it through scripts/sim.sh.
//   korvane_sim [--days D] [--seed S] [--desk one|two|four|threads] [--dll FILE] [--log FILE]
//               [--twice] [--break-world-rule] [--expect-failure]
//   --twice: runs the same seed twice and fails unless both logs are the same byte for byte;
//   --break-world-rule: a display's handle goes on working after the display was unplugged (its
//   writes go nowhere, its reads time out) and plugged in again (the checks must see it);
//   --expect-failure: the run must fail (a driver with a planted fault, a broken rule).
// Exits 0 when every check held (with --expect-failure: when one failed), 1 otherwise, 2 on a bad
// command line.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/sim/desk.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: korvane_sim [--days D] [--seed S] [--desk one|two|four|threads] "
                       "[--dll FILE] [--log FILE] [--twice] [--break-world-rule] "
                       "[--expect-failure]\n");
  return 2;
}

std::string Contents(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

} // namespace

int main(int argc, char** argv) {
  sim::DeskOptions options;
  bool twice = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    bool hasValue = i + 1 < argc;
    if (a == "--days" && hasValue) {
      char* end = nullptr;
      options.Days = std::strtod(argv[++i], &end);
      if (*end || options.Days <= 0 || options.Days > 400)
        return Usage();
    } else if (a == "--seed" && hasValue) {
      char* end = nullptr;
      options.Seed = std::strtoull(argv[++i], &end, 10);
      if (*end)
        return Usage();
    } else if (a == "--desk" && hasValue) {
      options.Kind = argv[++i];
    } else if (a == "--dll" && hasValue) {
      std::string file = argv[++i];
      options.Dll.assign(file.begin(), file.end());
    } else if (a == "--log" && hasValue) {
      options.LogFile = argv[++i];
    } else if (a == "--twice") {
      twice = true;
    } else if (a == "--break-world-rule") {
      options.BreakWorldRule = true;
    } else if (a == "--expect-failure") {
      options.ExpectFailure = true;
    } else {
      return Usage();
    }
  }
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  int result;
  if (twice) {
    std::string base = options.LogFile.empty() ? "korvane-sim" : options.LogFile;
    options.LogFile = base + ".1.log";
    int first = sim::RunDesk(options);
    options.LogFile = base + ".2.log";
    options.Quiet = true;
    int second = sim::RunDesk(options);
    std::string a = Contents(base + ".1.log"), b = Contents(base + ".2.log");
    if (a.empty() || a != b) {
      size_t at = 0;
      while (at < a.size() && at < b.size() && a[at] == b[at])
        ++at;
      std::printf("FAILED: the two runs of seed %llu differ (logs of %zu and %zu bytes, first "
                  "difference at byte %zu)\n",
                  static_cast<unsigned long long>(options.Seed), a.size(), b.size(), at);
      return 1;
    }
    std::printf("the two runs' logs are the same, %zu bytes\n", a.size());
    result = first != 0 ? first : second;
  } else {
    result = sim::RunDesk(options);
  }
  if (options.ExpectFailure) {
    std::printf(result == 1 ? "failed, as it must\n" : "FAILED: the run was expected to fail\n");
    return result == 1 ? 0 : 1;
  }
  return result;
}
