/*
 * Runs a fixed sequence on the display through the loaded driver's function pointers, with each
 * step announced on the console. RunDemo has to see Init succeed before anything is drawn, and
 * calls Done only on that path. The steps share the rows that ShowRows lays out: the bar graph
 * overwrites row 3, and the key echo fills row 4 after its label. WriteRow and PrintKey are also
 * used by the watch mode.
 */
#include "tools/demo_run.h"

#include <stdio.h>

#include "portable/keys.h"
#include "tools/bar_graph.h"

namespace {

// The KORVANE+ shows 4 rows of 20 characters.
enum {
  Columns = 20,
  BarCells = 12,
  BarFullSteps = BarCells * BarStepsPerCell,
  BarFinalSteps = 37,
  // The label "Keys:" fills columns 1 to 5 of row 4 and column 6 stays blank, so echoed keys start
  // here.
  KeysColumn = 7,
};

void ShowRows(const DriverLibrary& driver) {
  printf("Writing every row\n");
  WriteRow(driver, 1, "KORVANE+ demo");
  WriteRow(driver, 2, "Text: aZ09 !?#@[~]");
  WriteRow(driver, 3, "Bar");
  WriteRow(driver, 4, "Keys:");
  Sleep(600);
}

void ShowBarGraph(const DriverLibrary& driver) {
  printf("Bar graph from custom characters 1 to %d\n", static_cast<int>(BarGlyphs));
  uint8_t codes[BarGlyphs];
  for (int k = 1; k <= BarGlyphs; ++k) {
    uint8_t rows[8];
    BarGlyphRows(k, rows);
    driver.CustomChar(static_cast<DWORD>(k), rows);
    // The character code to write for glyph k comes from the driver, so FormatBar gets a table
    // instead of assuming that the code equals k.
    codes[k - 1] = static_cast<uint8_t>(driver.CustomCharIndex(static_cast<DWORD>(k)));
  }
  for (int steps = 0;; steps += 3) {
    // The steps run 0, 3, ... 36, and 39 is cut to 37, so the bar ends exactly on its final value
    // and the equality test below ends the loop.
    if (steps > BarFinalSteps)
      steps = BarFinalSteps;
    char bar[BarCells + 1];
    FormatBar(steps, BarCells, codes, bar);
    char line[Columns + 1];
    // Adding half the divisor rounds to the nearest percent: 37 of 60 steps gives (3700 + 30) / 60
    // = 62. The line is then 4 + 12 + 4 = 20 characters, exactly one row.
    int percent = (steps * 100 + BarFullSteps / 2) / BarFullSteps;
    snprintf(line, sizeof line, "Bar %s%3d%%", bar, percent);
    driver.SetPosition(1, 3);
    driver.Write(line);
    if (steps == BarFinalSteps)
      break;
    Sleep(60);
  }
}

void BlinkBacklight(const DriverLibrary& driver) {
  printf("Backlight off\n");
  driver.SetBacklight(0);
  Sleep(800);
  printf("Backlight on\n");
  driver.SetBacklight(1);
}

void SetOutputsAndFans(const DriverLibrary& driver) {
  printf("Outputs 1 and 3 on, output 2 off; fan 1 at 128, fan 2 at 255\n");
  driver.SetGPO(1, 1);
  driver.SetGPO(2, 0);
  driver.SetGPO(3, 1);
  driver.SetFan(1, 128);
  driver.SetFan(2, 255);
}

void EchoKeys(const DriverLibrary& driver, int seconds) {
  printf("Echoing key presses for %d s\n", seconds);
  fflush(stdout);
  driver.SetPosition(KeysColumn, 4);
  int keys = 0;
  ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(seconds) * 1000;
  while (GetTickCount64() < end) {
    DWORD key = driver.ReadKey();
    if (key == NoKey)
      continue;
    char echo[2] = {PrintKey(static_cast<uint8_t>(key)), '\0'};
    // The rest of row 4 shows the keys.
    if (KeysColumn + keys <= Columns)
      driver.Write(echo);
    ++keys;
  }
  printf("%d key(s) pressed\n", keys);
}

} // namespace

void WriteRow(const DriverLibrary& driver, int row, const char* text) {
  char line[Columns + 1];
  // The padding wipes what the row showed before, and the buffer size cuts a longer text at 20
  // characters, so it cannot run past the row.
  snprintf(line, sizeof line, "%-*s", static_cast<int>(Columns), text);
  driver.SetPosition(1, static_cast<DWORD>(row));
  driver.Write(line);
}

char PrintKey(uint8_t byte) {
  bool printable = byte >= 0x20 && byte <= 0x7E;
  if (printable)
    printf("Key 0x%02X '%c'\n", byte, byte);
  else
    printf("Key 0x%02X\n", byte);
  fflush(stdout);
  return printable ? static_cast<char>(byte) : '?';
}

int RunDemo(const DriverLibrary& driver, const char* parameters, int keySeconds) {
  printf("Driver name:        %s\n", driver.DriverName());
  printf("Usage:              %s\n", driver.Usage());
  printf("Default parameters: \"%s\"\n", driver.DefaultParameters());
  unsigned char ok = 0;
  const char* failure = driver.Init(0, 0, parameters, &ok);
  // The outcome is read from `ok`, not from the returned text, which may be null even on failure.
  if (!ok) {
    printf("DISPLAYDLL_Init(\"%s\") failed: %s\n", parameters, failure ? failure : "(no text)");
    printf("Run \"korvane-demo list --probe\" to see what the driver finds.\n");
    return 1;
  }
  printf("DISPLAYDLL_Init(\"%s\") succeeded\n", parameters);
  fflush(stdout);

  driver.SetBrightness(192);
  driver.SetContrast(100);
  ShowRows(driver);
  ShowBarGraph(driver);
  BlinkBacklight(driver);
  SetOutputsAndFans(driver);
  EchoKeys(driver, keySeconds);
  driver.Done();
  printf("Demo done\n");
  return 0;
}
