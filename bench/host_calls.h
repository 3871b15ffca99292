// The host's side of the driver for the recovery bench and the soak run: each call goes to
// KORVANE.dll as a host makes it, is timed, and, when a mirror port is given, is also sent as
// the same command bytes straight to that port (a second emulated display that stays attached,
// whose screen is then the screen the driver's display must show).
#pragma once
#include <windows.h>

#include <stdint.h>

#include <string>

#include "tests/bed/bed.h"

class HostCalls {
public:
  HostCalls(const DriverLibrary& driver, HANDLE mirror = INVALID_HANDLE_VALUE)
      : Api(driver), Mirror(mirror) {}

  void Write(const std::string& text);
  void SetPosition(int column, int row);
  void SetBrightness(int level);
  void SetContrast(int level);
  void SetBacklight(bool on);
  void CustomChar(int number, const uint8_t rows[8]);
  void SetGPO(int output, bool on);
  void SetFan(int fan, int value);
  DWORD ReadKey();

  // Writes `text` from column 1 of `row`, padded with spaces to the display's 20 columns.
  void WriteRow(int row, const std::string& text);
  // "Bar " with a 12-cell bar of custom characters 1 to 5 filled to `steps` (0 to 60), and its
  // percentage: one whole row of text.
  std::string BarRow(int steps) const;

  int Calls() const { return CallCount; }
  double LongestCallMs() const { return Longest; }
  const char* LongestCall() const { return LongestWhat; }

private:
  template <class Call> void Timed(const char* what, Call call);
  void ToMirror(const uint8_t* bytes, size_t count);

  const DriverLibrary& Api;
  HANDLE Mirror;
  int CallCount = 0;
  double Longest = 0;
  const char* LongestWhat = "no call";
};

enum { DisplayColumns = 20, KeysColumn = 7 };

// The screen that the demo (tools/demo_run.cpp) leaves, drawn with the same calls in the same
// order but without its pauses: brightness and contrast, the four rows, the bar graph from
// custom characters 1 to 5, the backlight off and on, the outputs and fans, and the keys
// U, D, L, R and Enter echoed on row 4.
void DrawDemoScreen(HostCalls& host);
