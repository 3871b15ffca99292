// What DISPLAYDLL_Init must do with the registry as it is, worked out from the rules of the
// walk: the registry is read back with buffers far larger than the driver's, and the driver's
// buffer sizes, type checks, comparisons and port number reading are applied to what it holds.
#pragma once
#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// What the emulated display on a port answers to the ID query: an ID, or -1 for none (silent,
// half an answer).
using DisplayAnswers = std::map<int, int>;

struct InitPrediction {
  const char* Text;        // null on success
  int OpenedCom;           // on success
  std::vector<int> Probed; // the ports asked for their ID, in order
};

InitPrediction PredictInit(int32_t requestedId, const DisplayAnswers& displays);

// The port number in a PortName as the walk reads it: the text after its first three
// characters, with leading ASCII white space, an optional sign and ASCII digits; 0 when there
// is none, when it is not positive, or when it has more than eight digits' worth.
int PortNumberOf(const std::wstring& portName);
