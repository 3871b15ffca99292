// A display pulled out and plugged in again as Windows sees it, for the tests, the bench and the
// soak run: the line dies and the port leaves the serial device map; a fresh display comes up
// and its port is published again.
#pragma once
#include <windows.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "tests/bed/bed.h"

// The serial device map's name of the port that AttachDisplay publishes for COM`com`.
inline std::wstring DeviceName(int com) {
  return SerialDeviceName(TestService, com);
}

// Pulled out: the line dies and the port leaves the serial device map.
inline void Unplug(int com) {
  Emulator("unplug " + std::to_string(com));
  UnpublishPort(DeviceName(com));
}

// Plugged in again: a fresh display (blank screen, default settings) on COM`com`, answering the
// ID query as `answer` says.
inline void Replug(int com, const std::string& answer) {
  PlugDisplay(com, answer);
  PublishPort(DeviceName(com), ComName(com));
}

// The emulator's `screen` (text and state line) or `png` picture of COM`com`, read back through
// the bed file `fileName`.
inline std::string DisplayFile(const char* kind, int com, const std::string& fileName) {
  Emulator(std::string(kind) + " " + std::to_string(com) + " " + BedUnixPath(fileName));
  std::ifstream file(BedWindowsPath(fileName).c_str(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

inline std::string ScreenText(int com, const std::string& fileName) {
  return DisplayFile("screen", com, fileName);
}

// The display's cells and state line, as ScreenText gives them, without the line of the
// commands that the display could not carry out (the driver does not send those again).
inline std::string ShownScreen(int com, const std::string& fileName) {
  std::istringstream lines(ScreenText(com, fileName));
  std::string line, shown;
  while (std::getline(lines, line)) {
    if (line.find("not carried out") == std::string::npos)
      shown += line + "\n";
  }
  return shown;
}

// DISPLAYDLL_Write of `text`, through a copy: the driver may change the text it is given.
inline void WriteText(const char* text) {
  std::string copy(text);
  Driver().Write(&copy[0]);
}
