// The one table that the bench prints, its notes, and the checks that make a run void.
#pragma once
#include <string>

struct ResultRow {
  std::string What;
  std::string Driver;    // the figure for KORVANE.dll
  std::string Reference; // what it is set against
  std::string Ratio;     // Driver / Reference, where that means something
  std::string Goal;
};

void AddRow(const ResultRow& row);
void AddNote(const std::string& note);
void PrintReport();

// Notes a failed precondition (a figure measured on the wrong thing is worse than none).
void Require(bool ok, const std::string& what);
bool AnyRequirementFailed();

// `value` through the printf `format` (one number), such as "%.0f ms".
std::string Format(const char* format, double value);
std::string FormatDuration(double microseconds);
std::string FormatRatio(double ratio);
// A timeout as a whole number of milliseconds, such as "1290 ms".
std::string FormatWholeMs(double milliseconds);
