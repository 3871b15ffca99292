// DISPLAYDLL_ReadKey: how soon a byte that the display sends comes back from the call, and how
// long a poll with nothing pending takes; each against a bare one-byte ReadFile on a second
// handle to the same port.
//
// The display sends at once when it gets the ID query, so a bare write of the query followed by
// the read is a round trip that needs no clock shared with the emulator: it bounds the time
// from the display sending to the call returning from above.
#include "bench/benches.h"

#include <functional>

#include "bench/bare_port.h"
#include "bench/report.h"
#include "bench/stopwatch.h"
#include "tests/bed/bed.h"
#include "tests/bed/line_timing.h"

namespace {

const int Com = 95;
const uint8_t IdQuery[2] = {0xFE, 0x35};

} // namespace

void RunReadKeyBench(const BenchOptions& options) {
  ResetRegistry();
  AttachDisplay(L"0000", Com, "id=0042");
  Require(InitDriver("").Ok == 1, "the key bench's DISPLAYDLL_Init failed");
  HANDLE bare = OpenAndConfigurePort(PortPath(Com));
  Require(bare != INVALID_HANDLE_VALUE, "cannot open the key bench's port a second time");

  // Each round trip reads the answer's first byte; the second is read untimed.
  bool allAnswered = true;
  auto keyRoundTrip = [&] {
    WriteAndFlush(bare, IdQuery, 2);
    allAnswered = Driver().ReadKey() == 0x42 && allAnswered;
  };
  auto bareRoundTrip = [&] {
    WriteAndFlush(bare, IdQuery, 2);
    uint8_t byte = 0;
    allAnswered = ReadUpTo(bare, &byte, 1) == 1 && byte == 0x42 && allAnswered;
  };
  auto readSecondByte = [&] { allAnswered = Driver().ReadKey() == 0x00 && allAnswered; };
  const int repetitions = options.Repetitions(1000);
  std::vector<double> driver, reference;
  for (int i = 0; i < repetitions; ++i) {
    driver.push_back(MicrosecondsFor(keyRoundTrip));
    readSecondByte();
    reference.push_back(MicrosecondsFor(bareRoundTrip));
    readSecondByte();
  }
  Require(allAnswered, "the key bench's display did not answer every query at once");
  double d = Median(driver), r = Median(reference);
  AddRow({"DISPLAYDLL_ReadKey, a byte the display sends at once (round trip)", FormatDuration(d),
          FormatDuration(r) + " bare 1-byte ReadFile", FormatRatio(d / r), ""});

  std::vector<double> emptyDriver, emptyReference;
  bool allEmpty = true;
  for (int i = 0; i < options.Repetitions(100); ++i) {
    emptyDriver.push_back(
        MicrosecondsFor([&] { allEmpty = Driver().ReadKey() == 0xFF00u && allEmpty; }));
    emptyReference.push_back(MicrosecondsFor([&] {
      uint8_t byte;
      allEmpty = ReadUpTo(bare, &byte, 1) == 0 && allEmpty;
    }));
  }
  Require(allEmpty, "a key poll with nothing pending returned a byte");
  double e = Median(emptyDriver), f = Median(emptyReference);
  AddRow({"DISPLAYDLL_ReadKey, nothing pending", FormatDuration(e),
          FormatDuration(f) + " bare 1-byte ReadFile; timeout " + FormatWholeMs(ReadBoundMs),
          FormatRatio(e / f), ""});
  CloseHandle(bare);
  Driver().Done();
  RemoveDisplay(Com);
  AddNote("Key byte: median of " + std::to_string(repetitions) +
          " round trips each: a bare write of the ID query, which the emulated display answers "
          "at once, then the timed read of the answer's first byte; this bounds the time from "
          "the display sending to the call returning from above.");
}
