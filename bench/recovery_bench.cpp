// The driver with its display gone and back: a call while lost between attempts against the
// same call while closed (ReadKey against a key read that finds nothing, which it lasts as long
// as); one recovery attempt while the display is still gone against the DISPLAYDLL_Init that
// fails the same way; one attempt with an ID that asks another display on the session's COM
// number, against the bare open, query and read; and the call that finds the returned display
// and gives it the demo's screen back, against opening the port alone plus the bare writes of
// the very same bytes.
//
// The driver's clock is the bench's (tests/bed/driver_calls.h): it stands still, so that no
// attempt is due, until the bench moves it on by a whole attempt interval, so that exactly the
// measured call makes one. The counted calls of the driver prove which calls made an attempt and
// that the others touched no handle.
#include "bench/benches.h"

#include <algorithm>
#include <functional>
#include <string>
#include <numeric>

#include "bench/bare_port.h"
#include "bench/host_calls.h"
#include "bench/report.h"
#include "bench/stopwatch.h"
#include "portable/attempt_clock.h"
#include "tests/bed/bed.h"
#include "tests/bed/driver_calls.h"
#include "tests/bed/plugging.h"

namespace {

const int Com = 96;
const int Blocks = 10;
const int CallsPerSample = 100; // calls that return at once are timed a hundred at a time
char LineText[] = "KORVANE+ bench line.";
const DWORD OwnBytes = 3; // the backlight command of the call that reopens the display
const char SessionId[] = "4B2A";
const char SessionAnswer[] = "id=4B2A";

// One side of a comparison: how to get the driver into its state, and one timed sample there.
struct Side {
  std::function<void()> Enter;
  std::function<double()> Sample; // microseconds
  std::vector<double> Samples;
};

// `samples` samples of each side, in alternating blocks, so that machine noise falls on both.
void Alternate(int samples, Side& first, Side& second) {
  for (int block = 0; block < Blocks; ++block) {
    for (Side* side : {&first, &second}) {
      side->Enter();
      for (int i = block * samples / Blocks; i < (block + 1) * samples / Blocks; ++i)
        side->Samples.push_back(side->Sample());
    }
  }
}

DriverCalls Since(const DriverCalls& before) {
  DriverCalls now = CountDriverCalls();
  return {now.PortOpens - before.PortOpens, now.Walks - before.Walks,
          now.HandleCalls - before.HandleCalls};
}

// Opens the driver on a freshly plugged display, draws the demo's screen, pulls the display
// out and lets the driver notice and make its first attempt. The clock stands still from then
// on. With `portStaysPublished` the port stays in the serial device map (its line dead), so
// that an attempt finds it and fails to open it; otherwise the walk finds nothing. Returns the
// screen as it was before the unplug.
std::string LoseDisplay(bool portStaysPublished, const char* parameters = "") {
  Replug(Com, *parameters ? SessionAnswer : "silent");
  Require(InitDriver(parameters).Ok == 1, "the recovery bench's DISPLAYDLL_Init failed");
  HostCalls host(Driver());
  DrawDemoScreen(host);
  std::string screen = ScreenText(Com, "bench-screen.txt");
  if (portStaysPublished)
    Emulator("unplug " + std::to_string(Com));
  else
    Unplug(Com);
  DriverCalls before = CountDriverCalls();
  Driver().SetContrast(100); // the write fails: the display is lost
  Driver().SetContrast(100); // the first attempt, at once
  Require(Since(before).Walks == 1, "the recovery bench's display was not lost");
  return screen;
}

// One sample of `call`: CallsPerSample calls timed together, in microseconds a call;
// `*untouched` is cleared when one of them walked, opened a port or touched a handle.
std::function<double()> BatchOf(const std::function<void()>& call, bool* untouched) {
  return [call, untouched] {
    DriverCalls before = CountDriverCalls();
    double us = MicrosecondsFor([&] {
      for (int i = 0; i < CallsPerSample; ++i)
        call();
    });
    DriverCalls made = Since(before);
    *untouched = *untouched && made.Walks == 0 && made.HandleCalls == 0 && made.PortOpens == 0;
    return us / CallsPerSample;
  };
}

// A call while lost between attempts, and while closed; neither may touch a handle or walk.
void MeasureLostCall(const char* what, const std::function<void()>& call, int samples) {
  bool untouched = true;
  const std::function<double()> batch = BatchOf(call, &untouched);
  Side lost = {[] { LoseDisplay(false); }, batch, {}};
  Side closed = {[] { Driver().Done(); }, batch, {}};
  Alternate(samples, lost, closed);
  Require(untouched, std::string(what) + " walked or touched a handle while lost or closed");
  double d = Median(lost.Samples), r = Median(closed.Samples);
  AddRow({std::string(what) + ", lost, between attempts", FormatDuration(d),
          FormatDuration(r) + " the same call closed (after DISPLAYDLL_Done)", FormatRatio(d / r),
          ""});
}

// A host's position and 20 bytes of text while the display is stalled (it does not read its
// line: the emulator's stall) and no try is due, against the same pair while lost: neither may
// touch a handle or walk. The stall is made once, since each costs a write timeout of seconds.
void MeasureStalledPair(int samples) {
  const auto pair = [] {
    Driver().SetPosition(1, 2);
    Driver().Write(LineText);
  };
  const auto sample = [&](std::vector<double>* into, const char* state) {
    bool untouched = true;
    const std::function<double()> batch = BatchOf(pair, &untouched);
    for (int s = 0; s < samples; ++s)
      into->push_back(batch());
    Require(untouched, std::string("a call walked or touched a handle while ") + state);
  };
  Replug(Com, "silent");
  Require(InitDriver("").Ok == 1, "the recovery bench's DISPLAYDLL_Init failed");
  HostCalls host(Driver());
  DrawDemoScreen(host);
  Emulator("stall " + std::to_string(Com) + " on");
  char line[201];
  std::fill(line, line + 200, 'w');
  line[200] = '\0';
  // Full lines until the driver stops writing: one came back short, and no try is due.
  bool stalled = false;
  for (int i = 0; i < 200 && !stalled; ++i) {
    std::string copy(line);
    DriverCalls before = CountDriverCalls();
    Driver().Write(&copy[0]);
    stalled = Since(before).HandleCalls == 0;
  }
  Require(stalled, "the recovery bench's line never filled up");
  std::vector<double> whileStalled, whileLost;
  sample(&whileStalled, "stalled");
  Emulator("stall " + std::to_string(Com) + " off");
  LoseDisplay(false);
  sample(&whileLost, "lost");
  Driver().Done();
  double d = Median(whileStalled), r = Median(whileLost);
  AddRow({"DISPLAYDLL_SetPosition + DISPLAYDLL_Write 20 bytes, stalled (the display does not read "
          "its line), between tries",
          FormatDuration(d), FormatDuration(r) + " the same pair lost, between attempts",
          FormatRatio(d / r), ""});
}

// ReadKey while lost between attempts, one call a sample: it takes as long as a key read that
// finds nothing on an attached display, and touches no handle.
void MeasureLostKeyRead(int samples) {
  bool untouched = true;
  Side lost = {[] { LoseDisplay(false); },
               [&] {
                 DriverCalls before = CountDriverCalls();
                 double us = MicrosecondsFor([] { Driver().ReadKey(); });
                 DriverCalls made = Since(before);
                 untouched = untouched && made.Walks == 0 && made.HandleCalls == 0;
                 return us;
               },
               {}};
  Side attached = {[] {
                     Replug(Com, "silent");
                     Require(InitDriver("").Ok == 1, "the recovery bench's DISPLAYDLL_Init failed");
                   },
                   [] { return MicrosecondsFor([] { Driver().ReadKey(); }); },
                   {}};
  Alternate(samples, lost, attached);
  Driver().Done();
  Require(untouched, "DISPLAYDLL_ReadKey walked or touched a handle while lost");
  double d = Median(lost.Samples), r = Median(attached.Samples);
  AddRow({"DISPLAYDLL_ReadKey, lost, between attempts (paced, the session lock released)",
          FormatDuration(d), FormatDuration(r) + " the same call attached, no key pending",
          FormatRatio(d / r), "\xE2\x89\x88 1"});
}

// One attempt with an ID while another display, silent, is on the session's COM number: one
// open, the ID query and a 2-byte read that times out, nothing else sent; against the same open,
// query and read done directly.
void MeasureQueryingAttempt(int samples) {
  bool oneQueryEach = true;
  Side attempt = {[] {
                    LoseDisplay(false, SessionId);
                    Replug(Com, "silent"); // another display on the session's COM number
                  },
                  [&] {
                    AdvanceTestClock(AttemptIntervalMs);
                    DriverCalls before = CountDriverCalls();
                    double us = MicrosecondsFor([] { Driver().SetContrast(100); });
                    DriverCalls made = Since(before);
                    oneQueryEach = oneQueryEach && made.Walks == 1 && made.PortOpens == 1 &&
                                   made.HandleCalls == 3;
                    return us;
                  },
                  {}};
  Side bare = {[] {},
               [] {
                 return MicrosecondsFor([] {
                   HANDLE port = OpenAndConfigurePort(PortPath(Com));
                   const uint8_t query[2] = {0xFE, 0x35};
                   WriteAndFlush(port, query, sizeof query);
                   uint8_t answer[2];
                   ReadUpTo(port, answer, sizeof answer);
                   CloseHandle(port);
                 });
               },
               {}};
  Alternate(samples, attempt, bare);
  const Bytes heard = TakeReceived(Com);
  Driver().Done();
  Require(oneQueryEach, "an attempt of the recovery bench did not make exactly one query");
  Require(heard.size() % 2 == 0 && !heard.empty(),
          "the other display of the recovery bench heard more than ID queries");
  double d = Median(attempt.Samples), r = Median(bare.Samples);
  AddRow({"One recovery attempt with an ID (DISPLAYDLL_SetContrast), another display (silent) on "
          "the session's COM number: open, ID query, 2-byte read",
          FormatDuration(d),
          FormatDuration(r) + " the bare open, write + flush of the query, 2-byte read, close",
          FormatRatio(d / r), ""});
}

// The call that makes one attempt while the display is still gone, against DISPLAYDLL_Init
// failing the same way: the same walk (and open) on the same registry.
void MeasureAttempt(bool portStaysPublished, int samples) {
  bool oneAttemptEach = true, initFailed = true;
  Side attempt = {[=] { LoseDisplay(portStaysPublished); },
                  [&] {
                    AdvanceTestClock(AttemptIntervalMs);
                    DriverCalls before = CountDriverCalls();
                    double us = MicrosecondsFor([] { Driver().SetContrast(100); });
                    DriverCalls made = Since(before);
                    oneAttemptEach = oneAttemptEach && made.Walks == 1 &&
                                     made.PortOpens == (portStaysPublished ? 1 : 0) &&
                                     made.HandleCalls == 0;
                    return us;
                  },
                  {}};
  Side init = {[] { Driver().Done(); },
               [&] {
                 double us =
                     MicrosecondsFor([&] { initFailed = InitDriver("").Ok == 0 && initFailed; });
                 return us;
               },
               {}};
  Alternate(samples, attempt, init);
  Require(oneAttemptEach, "a measured call of the recovery bench did not make exactly one attempt");
  Require(initFailed, "DISPLAYDLL_Init found the display that the recovery bench pulled out");
  double d = Median(attempt.Samples), r = Median(init.Samples);
  const char* how = portStaysPublished ? "its port listed but dead: the open fails"
                                       : "the walk finds no present port";
  AddRow({std::string("One recovery attempt (DISPLAYDLL_SetContrast), display gone, ") + how,
          FormatDuration(d), FormatDuration(r) + " DISPLAYDLL_Init \"\" failing the same way",
          FormatRatio(d / r), ""});
}

std::string Hex(const Bytes& bytes, size_t from, size_t count) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  for (size_t i = from; i < from + count; ++i) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 0xF];
  }
  return text;
}

// From the display's return to its restored screen: the call that makes the attempt after the
// return, with the demo's screen to give back; against opening and configuring the port alone
// and the bare writes of the same bytes in the same pieces, on the same display.
void MeasureRestore(int samples) {
  std::vector<double> driver, open, writes;
  bool allRestored = true;
  Bytes restore;
  std::vector<DWORD> pieces;
  for (int i = 0; i < samples; ++i) {
    const std::string before = LoseDisplay(false);
    Replug(Com, "silent");
    TakeReceived(Com);
    pieces.clear();
    LogDriverWrites(&pieces);
    AdvanceTestClock(AttemptIntervalMs);
    DriverCalls calls = CountDriverCalls();
    driver.push_back(MicrosecondsFor([] { Driver().SetBacklight(1); }));
    LogDriverWrites(nullptr);
    restore = TakeReceived(Com);
    const DWORD logged = std::accumulate(pieces.begin(), pieces.end(), DWORD(0));
    allRestored = allRestored && Since(calls).Walks == 1 && logged == restore.size() &&
                  !pieces.empty() && pieces.back() == OwnBytes &&
                  ScreenText(Com, "bench-screen.txt") == before;

    HANDLE bare = INVALID_HANDLE_VALUE;
    open.push_back(MicrosecondsFor([&] { bare = OpenAndConfigurePort(PortPath(Com)); }));
    writes.push_back(MicrosecondsFor([&] {
      size_t at = 0;
      for (DWORD count : pieces) {
        WriteAndFlush(bare, restore.data() + at, count);
        at += count;
      }
    }));
    CloseHandle(bare);
  }
  Driver().Done();
  Require(allRestored, "a display of the recovery bench did not get its screen back");
  double d = Median(driver), o = Median(open), w = Median(writes);
  AddRow({"From the port's return to the restored demo screen: the call that reopens (walk, "
          "open, " +
              std::to_string(pieces.size() - 1) + " restore writes of " +
              std::to_string(restore.size() - OwnBytes) + " bytes, its own 3 bytes)",
          FormatDuration(d),
          FormatDuration(o) + " opening and configuring the port alone + " + FormatDuration(w) +
              " bare WriteFile + FlushFileBuffers of the same " + std::to_string(pieces.size()) +
              " writes",
          FormatRatio(d / (o + w)), ""});

  std::string perWrite;
  size_t at = 0;
  for (DWORD count : pieces) {
    perWrite += (at == 0 ? "" : " ") + Hex(restore, at, count);
    at += count;
  }
  const double lineMs = (restore.size() - OwnBytes) * 10 / 9.6;
  char line[160];
  std::snprintf(line, sizeof line,
                "on a real line at 9600 baud, 8N1, its %u bytes take %.1f ms (the pty has no "
                "baud rate). ",
                static_cast<unsigned>(restore.size() - OwnBytes), lineMs);
  AddNote("Restore: median of " + std::to_string(samples) +
          " returns; each time the demo's screen is drawn, the display pulled out, the loss "
          "noticed, the display plugged in again and the clock moved on by one attempt "
          "interval. The restore is sent before the reopening call's own bytes, one write per "
          "command or text run; " +
          line + "The real clock adds up to " + std::to_string(AttemptIntervalMs) +
          " ms before the first call after the return makes its attempt. Bytes of one restore "
          "of the demo's screen, per write, then the call's own: " +
          perWrite + ".");
}

} // namespace

void RunRecoveryBench(const BenchOptions& options) {
  ResetRegistry();
  InstallInstance(L"0000", TestService, ComName(Com));
  UseTestClock(0);
  const int lostSamples = options.Repetitions(200);
  MeasureLostCall(
      "DISPLAYDLL_Write, 20 bytes", [] { Driver().Write(LineText); }, lostSamples);
  MeasureLostCall(
      "DISPLAYDLL_SetPosition", [] { Driver().SetPosition(1, 2); }, lostSamples);
  MeasureLostKeyRead(options.Repetitions(100));
  MeasureStalledPair(options.Repetitions(200));
  const int attemptSamples = options.Repetitions(300);
  MeasureAttempt(false, attemptSamples);
  MeasureAttempt(true, attemptSamples);
  MeasureQueryingAttempt(options.Repetitions(100));
  const int restoreSamples = options.Repetitions(200);
  MeasureRestore(restoreSamples);
  UseRealClock();
  Driver().Done();
  RemoveDisplay(Com);
  ResetRegistry();
  AddNote("Lost and closed: median of " + std::to_string(lostSamples) + " samples of " +
          std::to_string(CallsPerSample) +
          " calls each, in alternating blocks; no call made an attempt or touched a handle. "
          "Stalled: the same samples of position and text pairs, all after one stall (a write "
          "that came back short after its timeout), then the same while lost; a stalled "
          "display costs one more call a second its try of one byte (110 ms while it stays "
          "stalled). "
          "Attempts: median of " +
          std::to_string(attemptSamples) +
          " calls that each made exactly one attempt (counted by the opens of the enumeration "
          "key, and of the port), in alternating blocks with the failing DISPLAYDLL_Init.");
}
