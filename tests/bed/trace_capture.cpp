/*
 * Redirects the driver's OutputDebugStringW import once and collects the text that passes through
 * it, which tests clear or take. Guard covers the list, since the driver may trace from another
 * thread.
 */
#include "tests/bed/trace_capture.h"

#include <windows.h>

#include <mutex>

#include "driver/trace_format.h"
#include "tests/bed/bed.h"
#include "tests/bed/import_hook.h"

namespace {

std::mutex Guard;
std::vector<std::string> Lines;
decltype(&OutputDebugStringW) RealOutputDebugString;

void WINAPI CapturedOutputDebugString(LPCWSTR text) {
  if (text) {
    std::string line;
    for (const wchar_t* c = text; *c; ++c)
      line += *c <= 0xFF ? static_cast<char>(*c) : '?';
    std::lock_guard<std::mutex> lock(Guard);
    Lines.push_back(line);
  }
  // Called after the lock is released; a null text is not kept but still forwarded.
  RealOutputDebugString(text);
}

} // namespace

void StartTraceCapture() {
  static bool installed = false;
  // A second redirect would return the hook itself as the bound address, and it would call itself
  // without end.
  if (!installed) {
    installed = true;
    RedirectOrExit(Driver().Module, "KERNEL32.dll", "OutputDebugStringW",
                   &CapturedOutputDebugString, &RealOutputDebugString);
  }
  std::lock_guard<std::mutex> lock(Guard);
  Lines.clear();
}

std::vector<std::string> TakeTraceLines() {
  std::lock_guard<std::mutex> lock(Guard);
  std::vector<std::string> taken;
  taken.swap(Lines);
  return taken;
}

std::vector<std::string> TraceLines(const std::vector<std::string>& lines) {
  std::vector<std::string> full;
  for (const std::string& line : lines)
    full.push_back(TracePrefix + line + TraceLineEnd);
  return full;
}
