/*
 * Carries out a host's driver calls under a timer and repeats the sending ones as encoded command
 * bytes on the mirror port, the driver first and the mirror second, so that both displays get the
 * same sequence. The call count and the longest call build up over the object's life. Row and bar
 * text is composed on top of the basic calls, and the demo screen is a fixed sequence of them in
 * which the order matters.
 */
#include "bench/host_calls.h"

#include <cstdio>

#include "bench/bare_port.h"
#include "bench/stopwatch.h"
#include "portable/commands.h"
#include "portable/custom_chars.h"
#include "tools/bar_graph.h"

namespace {

// With 5 steps to a cell the full bar is 60 steps; the demo's 37 fill seven cells and two steps of
// the eighth.
enum { BarCells = 12, BarFullSteps = BarCells * BarStepsPerCell, DemoBarSteps = 37 };

} // namespace

// Keeps the pointer `what`, not a copy, so callers pass string literals. The strict comparison
// leaves the first of two equally long calls on record.
template <class Call> void HostCalls::Timed(const char* what, Call call) {
  double ms = MicrosecondsFor(call) / 1000;
  ++CallCount;
  if (ms > Longest) {
    Longest = ms;
    LongestWhat = what;
  }
}

void HostCalls::ToMirror(const uint8_t* bytes, size_t count) {
  if (Mirror != INVALID_HANDLE_VALUE)
    WriteAndFlush(Mirror, bytes, static_cast<DWORD>(count));
}

void HostCalls::Write(const std::string& text) {
  // The driver changes the host's text in place; each side gets a copy.
  std::string forDriver = text, forMirror = text;
  Timed("DISPLAYDLL_Write", [&] { Api.Write(&forDriver[0]); });
  // The preparation works in place and returns how many bytes to send; that length counts here,
  // not the string's own size.
  size_t length = PrepareTextForDevice(&forMirror[0]);
  ToMirror(reinterpret_cast<const uint8_t*>(forMirror.data()), length);
}

void HostCalls::SetPosition(int column, int row) {
  // The driver gets the whole DWORD but the encoder only the low byte: 300 would go into the
  // mirror's command as 44.
  Timed("DISPLAYDLL_SetPosition",
        [&] { Api.SetPosition(static_cast<DWORD>(column), static_cast<DWORD>(row)); });
  uint8_t command[MaxCommandBytes];
  ToMirror(command,
           EncodeSetPosition(command, static_cast<uint8_t>(column), static_cast<uint8_t>(row)));
}

void HostCalls::SetBrightness(int level) {
  Timed("DISPLAYDLL_SetBrightness", [&] { Api.SetBrightness(static_cast<DWORD>(level)); });
  uint8_t command[MaxCommandBytes];
  ToMirror(command, EncodeSetBrightness(command, static_cast<uint8_t>(level)));
}

void HostCalls::SetContrast(int level) {
  Timed("DISPLAYDLL_SetContrast", [&] { Api.SetContrast(static_cast<DWORD>(level)); });
  uint8_t command[MaxCommandBytes];
  ToMirror(command, EncodeSetContrast(command, static_cast<uint8_t>(level)));
}

void HostCalls::SetBacklight(bool on) {
  Timed("DISPLAYDLL_SetBacklight", [&] { Api.SetBacklight(on ? 1 : 0); });
  uint8_t command[MaxCommandBytes];
  ToMirror(command, EncodeSetBacklight(command, on ? 1 : 0));
}

void HostCalls::CustomChar(int number, const uint8_t rows[8]) {
  Timed("DISPLAYDLL_CustomChar", [&] { Api.CustomChar(static_cast<DWORD>(number), rows); });
  uint8_t command[MaxCommandBytes];
  ToMirror(command, EncodeCustomChar(command, static_cast<uint8_t>(number), rows));
}

void HostCalls::SetGPO(int output, bool on) {
  Timed("DISPLAYDLL_SetGPO", [&] { Api.SetGPO(static_cast<DWORD>(output), on ? 1 : 0); });
  uint8_t command[MaxCommandBytes];
  ToMirror(command, EncodeSetOutput(command, static_cast<uint8_t>(output), on ? 1 : 0));
}

void HostCalls::SetFan(int fan, int value) {
  Timed("DISPLAYDLL_SetFan",
        [&] { Api.SetFan(static_cast<DWORD>(fan), static_cast<DWORD>(value)); });
  uint8_t command[MaxCommandBytes];
  ToMirror(command, EncodeSetFan(command, static_cast<uint8_t>(fan), static_cast<uint8_t>(value)));
}

DWORD HostCalls::ReadKey() {
  DWORD key = 0;
  Timed("DISPLAYDLL_ReadKey", [&] { key = Api.ReadKey(); });
  return key;
}

void HostCalls::WriteRow(int row, const std::string& text) {
  char line[DisplayColumns + 1];
  // The padding wipes what a longer earlier text left on the row. The format does not shorten, but
  // the 21-byte buffer cuts longer text at 20 characters.
  std::snprintf(line, sizeof line, "%-*s", static_cast<int>(DisplayColumns), text.c_str());
  SetPosition(1, row);
  Write(line);
}

std::string HostCalls::BarRow(int steps) const {
  uint8_t codes[BarGlyphs];
  // The driver tells which character code shows custom character k; it is stored at k - 1.
  for (int k = 1; k <= BarGlyphs; ++k)
    codes[k - 1] = static_cast<uint8_t>(Api.CustomCharIndex(static_cast<DWORD>(k)));
  char bar[BarCells + 1];
  FormatBar(steps, BarCells, codes, bar);
  char line[DisplayColumns + 1];
  // Adding half the divisor rounds to the nearest percent: 37 steps give 3730 / 60 = 62, where
  // plain division would give 61.
  int percent = (steps * 100 + BarFullSteps / 2) / BarFullSteps;
  // 4 characters of label, 12 cells and 4 of percentage make exactly 20.
  std::snprintf(line, sizeof line, "Bar %s%3d%%", bar, percent);
  return line;
}

void DrawDemoScreen(HostCalls& host) {
  host.SetBrightness(192);
  host.SetContrast(100);
  host.WriteRow(1, "KORVANE+ demo");
  host.WriteRow(2, "Text: aZ09 !?#@[~]");
  host.WriteRow(3, "Bar");
  host.WriteRow(4, "Keys:");
  // The glyphs are defined before the first bar is drawn with them.
  for (int k = 1; k <= BarGlyphs; ++k) {
    uint8_t rows[8];
    BarGlyphRows(k, rows);
    host.CustomChar(k, rows);
  }
  // Draws 0, 3, 6 and so on up to 36, then 39 is pulled back to 37 for the last bar. Without that
  // clamp the count would step over 37 and the equality test would not end the loop.
  for (int steps = 0;; steps += 3) {
    if (steps > DemoBarSteps)
      steps = DemoBarSteps;
    host.SetPosition(1, 3);
    host.Write(host.BarRow(steps));
    if (steps == DemoBarSteps)
      break;
  }
  host.SetBacklight(false);
  host.SetBacklight(true);
  host.SetGPO(1, true);
  host.SetGPO(2, false);
  host.SetGPO(3, true);
  host.SetFan(1, 128);
  host.SetFan(2, 255);
  // Column 7 is one blank after "Keys:". The echoes set no position of their own, so each relies
  // on the cursor having moved on.
  host.SetPosition(KeysColumn, 4);
  for (const char* echo : {"U", "D", "L", "R", "?"})
    host.Write(echo);
}
