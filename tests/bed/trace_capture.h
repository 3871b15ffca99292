// The driver's trace lines as it writes them: the loaded KORVANE.dll's OutputDebugStringW import
// points at a function of the test program that keeps each line and passes it on to the real
// OutputDebugStringW.
#pragma once
#include <string>
#include <vector>

#include "driver/trace_format.h"

// Installs the capture (once) and forgets the lines kept so far.
void StartTraceCapture();

// The lines written since the last StartTraceCapture or TakeTraceLines, in order, each as the
// driver wrote it (prefix and line end included; characters above 0xFF as '?'), and forgets them.
std::vector<std::string> TakeTraceLines();

// The trace's prefix + `line` + its line end (driver/trace_format.h) for each of `lines`: the
// expected lines, written without the parts that every line has.
std::vector<std::string> TraceLines(const std::vector<std::string>& lines);
