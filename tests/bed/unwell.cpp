#include "tests/bed/unwell.h"

#include <cstdio>
#include <string>

#include "driver/trace.h"
#include "tests/bed/bed.h"
#include "tests/bed/driver_calls.h"
#include "tests/bed/elapsed.h"
#include "tests/bed/plugging.h"
#include "tests/bed/trace_capture.h"

namespace {

// About ten calls a second; no pattern's period is a multiple of it, so that the tries and
// attempts fall in every phase of a pattern that comes and goes, as a real host's calls do.
const DWORD HostPeriodMs = 97;
const DWORD StartTick = 50000;

const uint8_t Rows[8] = {0x1F, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1F};

void DrawScreen() {
  Driver().CustomChar(1, Rows);
  Driver().SetBrightness(0x60);
  Driver().SetPosition(1, 1);
  WriteText("KORVANE+ unwell");
}

// One call of the host's traffic: a position, then 20 bytes of text, in turn.
const char* HostCall(long call) {
  if (call % 2 == 0) {
    Driver().SetPosition(1, 2 + static_cast<DWORD>(call / 2 % 3));
    return "DISPLAYDLL_SetPosition";
  }
  char text[21];
  std::snprintf(text, sizeof text, "call %08ld .....", call);
  Driver().Write(text);
  return "DISPLAYDLL_Write";
}

void StartFailing(const UnwellPattern& pattern) {
  switch (pattern.Kind) {
  case Unwell::WriteFails:
    FailDriverCalls(FailingCall::WriteFile, pattern.Error, -1);
    break;
  case Unwell::FlushFails:
    FailDriverCalls(FailingCall::FlushFileBuffers, pattern.Error, -1);
    break;
  case Unwell::WriteCut:
    CutDriverWrites(2, pattern.Error, 0, -1);
    break;
  case Unwell::WriteShort:
    CutDriverWrites(1, 0, 1, -1);
    break;
  case Unwell::WriteTimesOut:
  case Unwell::StallComesAndGoes:
    StallDriverWrites(pattern.Error != 0);
    break;
  case Unwell::DropsAndReturns:
    break;
  case Unwell::OpenRefused:
    FailDriverCalls(FailingCall::WriteFile, pattern.Error, -1);
    FailDriverCalls(FailingCall::CreateFile, ERROR_ACCESS_DENIED, -1);
    break;
  case Unwell::ReopenRefused:
    FailDriverCalls(FailingCall::WriteFile, pattern.Error, -1);
    RefuseReopensFor(pattern.BadMs);
    break;
  }
}

// For the patterns that come and go: whether the display is unwell `ms` into the pattern.
bool UnwellAt(const UnwellPattern& pattern, DWORD ms) {
  return ms % (pattern.BadMs + pattern.GoodMs) < pattern.BadMs;
}

struct PatternState {
  bool Unwell;
};

void Follow(const UnwellPattern& pattern, int com, const std::string& answer, DWORD ms,
            PatternState* state) {
  if (pattern.Kind != Unwell::StallComesAndGoes && pattern.Kind != Unwell::DropsAndReturns)
    return;
  const bool unwell = UnwellAt(pattern, ms);
  if (unwell == state->Unwell)
    return;
  state->Unwell = unwell;
  if (pattern.Kind == Unwell::StallComesAndGoes) {
    if (unwell)
      StartFailing(pattern);
    else
      StopFailing();
  } else if (unwell) {
    Unplug(com);
  } else {
    Replug(com, answer);
  }
}

DWORD Clock() {
  return DriverClock();
}

} // namespace

const std::vector<UnwellPattern>& UnwellPatterns() {
  static const std::vector<UnwellPattern> patterns = {
      {"every write fails with error 31 (ERROR_GEN_FAILURE)", Unwell::WriteFails, 31, 0, 0},
      {"every write fails with error 1167 (ERROR_DEVICE_NOT_CONNECTED)", Unwell::WriteFails, 1167,
       0, 0},
      {"every flush fails with error 31 after a whole write", Unwell::FlushFails, 31, 0, 0},
      {"every write is cut after 2 bytes, error 31", Unwell::WriteCut, 31, 0, 0},
      {"every write comes back short", Unwell::WriteShort, 0, 0, 0},
      {"every write times out and fails with error 121 (ERROR_SEM_TIMEOUT)", Unwell::WriteTimesOut,
       ERROR_SEM_TIMEOUT, 0, 0},
      {"every write times out and comes back short", Unwell::WriteTimesOut, 0, 0, 0},
      {"a stall that comes and goes, stalled/free 200/1800 ms", Unwell::StallComesAndGoes, 0, 200,
       1800},
      {"a stall that comes and goes, stalled/free 700/300 ms", Unwell::StallComesAndGoes, 0, 700,
       300},
      {"a stall that comes and goes, stalled/free 1500/500 ms", Unwell::StallComesAndGoes, 0, 1500,
       500},
      {"a stall that comes and goes, stalled/free 3000/1000 ms", Unwell::StallComesAndGoes, 0, 3000,
       1000},
      {"a stall that comes and goes with error 121, stalled/free 700/300 ms",
       Unwell::StallComesAndGoes, ERROR_SEM_TIMEOUT, 700, 300},
      {"the display drops and returns, gone/there 300/300 ms", Unwell::DropsAndReturns, 0, 300,
       300},
      {"the display drops and returns, gone/there 200/700 ms", Unwell::DropsAndReturns, 0, 200,
       700},
      {"every write fails with 1167 and every open is refused with 5", Unwell::OpenRefused, 1167, 0,
       0},
      {"every write fails with 31 and the port refuses to open again for 300 ms after each close",
       Unwell::ReopenRefused, 31, 300, 0},
  };
  return patterns;
}

UnwellFigures PlayUnwellPattern(const UnwellPattern& pattern, int com, double minutes,
                                bool virtualWaits, const char* id, DWORD stuckViewerMs) {
  UnwellFigures figures = {minutes, 0, 0, 0, "", 0, 0, 0, 0, {}};
  const std::string answer = *id ? std::string("id=") + id : "silent";
  AttachDisplay(L"0001", com, answer);
  if (InitDriver(id).Ok != 1) {
    figures.WorstCall = "DISPLAYDLL_Init failed";
    ResetBed();
    return figures;
  }
  DrawScreen();
  StartTraceCapture();
  UseTestClock(StartTick);
  MakeDriverWaitsVirtual(virtualWaits);
  PatternState state = {false};
  if (pattern.Kind != Unwell::StallComesAndGoes && pattern.Kind != Unwell::DropsAndReturns)
    StartFailing(pattern);
  if (stuckViewerMs != 0)
    StallTraceOutput(stuckViewerMs);
  const LONG outputsBefore = TraceOutputsMade();
  const LONG opensBefore = CountDriverCalls().PortOpens;
  const DWORD playMs = static_cast<DWORD>(minutes * 60000);
  // The first lines of a pattern are news; what it costs later is counted after a warm-up.
  const DWORD warmUpMs = playMs / 2 < 60000 ? playMs / 2 : 60000;
  for (DWORD at = 0; at < playMs;) {
    Follow(pattern, com, answer, at, &state);
    const DWORD before = Clock();
    const char* name = "";
    const double wallMs = MillisecondsFor([&] { name = HostCall(figures.Calls); });
    if (!virtualWaits)
      AdvanceTestClock(static_cast<DWORD>(wallMs));
    const double callMs = virtualWaits ? static_cast<double>(Clock() - before) : wallMs;
    ++figures.Calls;
    figures.BlockedMs += callMs;
    if (callMs > figures.WorstCallMs) {
      figures.WorstCallMs = callMs;
      figures.WorstCall = std::string(name) + " at " + std::to_string(at) + " ms";
    }
    const DWORD took = Clock() - before;
    if (took < HostPeriodMs)
      AdvanceTestClock(HostPeriodMs - took);
    at = Clock() - StartTick;
    for (std::string& line : TakeTraceLines()) {
      figures.TraceLines += at > warmUpMs;
      figures.Lines.push_back(line);
    }
  }
  figures.PortOpens = CountDriverCalls().PortOpens - opensBefore;
  figures.ViewerHeld = stuckViewerMs != 0 ? TraceOutputsMade() - outputsBefore : 0;
  StopFailing();
  RefuseReopensFor(0);
  if (stuckViewerMs != 0) {
    StallTraceOutput(0);
    AdvanceTestClock(ViewerRestsPerStall * stuckViewerMs);
  }
  Driver().Done();
  for (std::string& line : TakeTraceLines())
    figures.Lines.push_back(line);
  MakeDriverWaitsVirtual(false);
  UseRealClock();
  figures.TraceLinesPerHour =
      static_cast<double>(figures.TraceLines) * 3600000.0 / static_cast<double>(playMs - warmUpMs);
  ResetBed();
  return figures;
}
