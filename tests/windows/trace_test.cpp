// The driver's trace of a failing Init, as a debugger or a debug-output viewer shows it: the
// DLL's OutputDebugStringW is pointed at a function of this program that keeps each line and
// passes it on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/wine/import_hook.h"
#include "tests/windows/no_device.h"

namespace {

std::vector<std::string> Captured;
void(WINAPI* RealOutputDebugStringW)(LPCWSTR);

void WINAPI CaptureDebugString(LPCWSTR text) {
  std::string line;
  for (const wchar_t* c = text; c && *c; ++c)
    line += *c < 0x80 ? static_cast<char>(*c) : '?';
  Captured.push_back(line);
  if (RealOutputDebugStringW)
    RealOutputDebugStringW(text);
}

// The lines the driver writes from now on.
bool CaptureTrace() {
  static const void* bound = RedirectImport(Driver().Module, "KERNEL32.dll", "OutputDebugStringW",
                                            reinterpret_cast<const void*>(&CaptureDebugString));
  if (bound)
    RealOutputDebugStringW = reinterpret_cast<void(WINAPI*)(LPCWSTR)>(const_cast<void*>(bound));
  Captured.clear();
  return bound != nullptr;
}

struct TraceCase {
  const char* Parameters;
  const char* InitLine;
};

const TraceCase TraceCases[] = {
    {"", "KORVANE: init parameters \"\", any display\n"},
    {"12A", "KORVANE: init parameters \"12A\", id 0x12A\n"},
};

TEST(Trace, OfAFailingInitWhereNoKorvaneWasEverInstalled) {
  if (!KORVANE_DRIVER_TRACE)
    GTEST_SKIP() << "the driver writes no trace in this tree";
  if (!NeverInstalledHere())
    GTEST_SKIP() << "a KORVANE+ was installed on this machine once";
  ASSERT_TRUE(CaptureTrace()) << "KORVANE.dll does not import OutputDebugStringW";
  for (const TraceCase& c : TraceCases) {
    SCOPED_TRACE(c.Parameters);
    Captured.clear();
    unsigned char flag = 0x5A;
    EXPECT_STREQ(Driver().Init(0, 0, c.Parameters, &flag), EnumerationMissing);
    Driver().Done();
    const std::string failed = std::string("KORVANE: failed: ") + EnumerationMissing;
    ASSERT_EQ(Captured.size(), 3u) << ::testing::PrintToString(Captured);
    EXPECT_EQ(Captured[0], c.InitLine);
    EXPECT_EQ(Captured[1].compare(0, failed.size(), failed), 0) << Captured[1];
    EXPECT_EQ(Captured[1].back(), '\n');
    EXPECT_EQ(Captured[2].compare(0, 13, "KORVANE: done"), 0) << Captured[2];
  }
}

} // namespace
