// DISPLAYDLL_Init with an ID on one answering display, against the floor that asking a device
// for its ID sets: one drain read that runs into its timeout (1290 ms), plus the query and its
// answer. And the same Init on a display that never stops sending (and never answers), whose
// drain is bounded.
#include "bench/benches.h"

#include "bench/bare_port.h"
#include "bench/report.h"
#include "bench/stopwatch.h"
#include "tests/bed/bed.h"
#include "tests/wine/failure_texts.h"
#include "tests/bed/line_timing.h"

namespace {

const int AnsweringCom = 93;
const int StreamingCom = 94;
// In microseconds, the unit of the measured samples: 1290 ms become 1,290,000.
const double DrainTimeoutMicroseconds = DrainTimeoutMs * 1e3;
using failure_texts::IdNotFound;

// Each round times the driver's Init, then the two parts of its floor on a bare handle, so that
// all three are sampled under the same conditions.
void MeasureAnsweringDevice(int repetitions) {
  ResetRegistry();
  AttachDisplay(L"0000", AnsweringCom, "id=0042");
  // Stays open through the loop while the driver opens the same port, so the emulated port has to
  // admit two handles.
  HANDLE bare = OpenAndConfigurePort(PortPath(AnsweringCom));
  Require(bare != INVALID_HANDLE_VALUE, "cannot open the probe bench's port a second time");

  std::vector<double> init, drain, answer;
  bool allOpened = true, allAnswered = true;
  const uint8_t query[2] = {0xFE, 0x35};
  for (int i = 0; i < repetitions; ++i) {
    // The call stands left of && so that it still runs after an earlier failure; the other way
    // round, later samples would time nothing.
    init.push_back(MicrosecondsFor([&] { allOpened = InitDriver("42").Ok == 1 && allOpened; }));
    // Outside the timing, and before the bare reads, so that the driver no longer holds the port
    // during them.
    Driver().Done();
    uint8_t buffer[128];
    // With nothing pending, 128 bytes wait out the full 10 + 10 * 128 = 1290 ms.
    drain.push_back(MicrosecondsFor([&] { ReadUpTo(bare, buffer, 128); }));
    // Both answer bytes are read, which ends the read without a timeout and leaves nothing behind
    // for the next round's drain.
    answer.push_back(MicrosecondsFor([&] {
      WriteAndFlush(bare, query, 2);
      allAnswered = ReadUpTo(bare, buffer, 2) == 2 && buffer[0] == 0x42 && allAnswered;
    }));
  }
  CloseHandle(bare);
  RemoveDisplay(AnsweringCom);
  Require(allOpened, "a DISPLAYDLL_Init \"42\" of the probe bench failed");
  Require(allAnswered, "the probe bench's display did not answer the bare query");

  // Uses the nominal timeout; the measured drain goes only into the note. An answer of 200 us
  // makes the floor 1290.2 ms, and a ratio of 1.03 then leaves about 39 ms for the rest of Init.
  double floor = DrainTimeoutMicroseconds + Median(answer);
  double d = Median(init);
  AddRow({"DISPLAYDLL_Init \"42\", one answering device", FormatDuration(d),
          FormatDuration(floor) + " floor: " + FormatWholeMs(DrainTimeoutMs) + " drain timeout + " +
              FormatDuration(Median(answer)) + " query and answer",
          FormatRatio(d / floor), "\xE2\x89\xA4 1.03"});
  AddNote("DISPLAYDLL_Init with an ID: median of " + std::to_string(repetitions) +
          " calls, each followed by a bare query on a second handle and a bare 128-byte read "
          "with nothing pending, which took " +
          FormatDuration(Median(drain)) + " against its " + FormatWholeMs(DrainTimeoutMs) +
          " timeout.");
}

void MeasureStreamingDevice(int repetitions) {
  ResetRegistry();
  AttachDisplay(L"0000", StreamingCom, "silent");
  Emulator("stream " + std::to_string(StreamingCom) + " on");
  std::vector<double> init;
  bool allRefused = true;
  for (int i = 0; i < repetitions; ++i) {
    // A refusal counts only with the exact ID-not-found text, so that another failure is not taken
    // for it. The null test comes first because a std::string must not be built from a null
    // pointer.
    init.push_back(MicrosecondsFor([&] {
      InitResult result = InitDriver("42");
      allRefused =
          result.Ok == 0 && result.Text && std::string(result.Text) == IdNotFound && allRefused;
    }));
  }
  Emulator("stream " + std::to_string(StreamingCom) + " off");
  RemoveDisplay(StreamingCom);
  Require(allRefused, "DISPLAYDLL_Init took the streaming display for the one asked for");
  // No ratio, as there is no bare reference: the point is that Init comes back at all.
  AddRow({"DISPLAYDLL_Init \"42\", a device that never stops sending", FormatDuration(Median(init)),
          "drain bounded at 32 full " + std::to_string(DrainReadBytes) + "-byte reads; not matched",
          "", "returns"});
}

} // namespace

// The counts are small because an answering round waits out two drains, about 2.6 s, or some 23 s
// for nine. In quick mode both round up to 1.
void RunProbeBench(const BenchOptions& options) {
  MeasureAnsweringDevice(options.Repetitions(9));
  MeasureStreamingDevice(options.Repetitions(5));
  ResetRegistry();
}
