/*
 * Gathers rows and notes in function-local statics and prints them as one Markdown table on
 * stdout, while progress and failed checks go to stderr. PrintReport shows only what was added
 * before it is called.
 */
#include "bench/report.h"

#include <cstdio>
#include <vector>

namespace {

std::vector<ResultRow>& Rows() {
  static std::vector<ResultRow> rows;
  return rows;
}

std::vector<std::string>& Notes() {
  static std::vector<std::string> notes;
  return notes;
}

bool& Failed() {
  static bool failed = false;
  return failed;
}

} // namespace

// Text beyond 63 characters is cut off by snprintf.
std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

void AddRow(const ResultRow& row) {
  Rows().push_back(row);
  std::fprintf(stderr, "  %s: %s\n", row.What.c_str(), row.Driver.c_str());
}

void AddNote(const std::string& note) {
  Notes().push_back(note);
}

void PrintReport() {
  std::printf("| Measurement | KORVANE.dll | Reference | Ratio | Goal |\n");
  std::printf("|---|---|---|---|---|\n");
  for (const ResultRow& r : Rows()) {
    std::printf("| %s | %s | %s | %s | %s |\n", r.What.c_str(), r.Driver.c_str(),
                r.Reference.c_str(), r.Ratio.c_str(), r.Goal.c_str());
  }
  // Without this blank line, Markdown would take the first note as another table row.
  if (!Notes().empty())
    std::printf("\n");
  for (const std::string& note : Notes())
    std::printf("%s\n", note.c_str());
  std::fflush(stdout);
}

// A failure does not stop the caller; the flag stays set until the process ends.
void Require(bool ok, const std::string& what) {
  if (ok)
    return;
  std::fprintf(stderr, "korvane_bench: %s\n", what.c_str());
  Failed() = true;
}

bool AnyRequirementFailed() {
  return Failed();
}

// Limits are tested before rounding, so 9.996 prints as 10.00 µs, not 10.0.
std::string FormatDuration(double microseconds) {
  if (microseconds < 10)
    return Format("%.2f \xC2\xB5s", microseconds);
  if (microseconds < 1000)
    return Format("%.1f \xC2\xB5s", microseconds);
  if (microseconds < 100000)
    return Format("%.2f ms", microseconds / 1000);
  return Format("%.1f ms", microseconds / 1000);
}

std::string FormatRatio(double ratio) {
  return Format("%.3f", ratio);
}

std::string FormatWholeMs(double milliseconds) {
  // The cast truncates, so adding 0.5 rounds non-negative values to the nearest: 1289.6 gives
  // 1290.
  return std::to_string(static_cast<long>(milliseconds + 0.5)) + " ms";
}
