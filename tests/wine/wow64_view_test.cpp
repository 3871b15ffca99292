// The registry views that the driver meets in each setting: on 64-bit Windows a 32-bit program's
// HKLM\SOFTWARE is its own (redirected), while SYSTEM and HARDWARE, where Windows lists the
// display and its COM port, are one for both widths; on 32-bit Windows there is one view. This
// holds the test beds to that, so that the wow64 setting is a 32-bit host on 64-bit Windows and
// not one on 32-bit Windows by another name, and the keys that the bed writes as 64-bit Windows
// does (KEY_WOW64_64KEY) are where a 32-bit driver reads them.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <string>

#include "tests/bed/bed.h"
#include "tests/wine/display_holder.h"

namespace {

struct ViewCase {
  const wchar_t* Path;
  DWORD Options;
  bool Redirected; // whether the 32-bit view is apart from the 64-bit one on 64-bit Windows
};
const ViewCase ViewCases[] = {
    {L"SOFTWARE\\KORVANE view test", 0, true},
    {L"SYSTEM\\CurrentControlSet\\Enum\\KORVANE view test", 0, false},
    {L"HARDWARE\\DEVICEMAP\\KORVANE view test", REG_OPTION_VOLATILE, false},
};

TEST(Wow64View, SoftwareIsApartForThe32BitViewOnlyOn64BitWindowsSystemAndHardwareNever) {
  const bool on64 = On64BitWindows();
  // The bed's Windows is what its setting says (scripts/testbed.sh writes it as the bed's arch).
  std::string arch;
  std::ifstream(BedWindowsPath("arch").c_str()) >> arch;
  ASSERT_TRUE(arch == "win32" || arch == "win64") << "the bed's arch: \"" << arch << "\"";
  EXPECT_EQ(on64, arch == "win64") << "a bed of " << arch << ", and this program "
                                   << (on64 ? "is" : "is not") << " on 64-bit Windows";
  for (const ViewCase& c : ViewCases) {
    const std::string path(c.Path, c.Path + wcslen(c.Path));
    HKEY written = NULL;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, c.Path, 0, NULL, c.Options,
                              KEY_ALL_ACCESS | KEY_WOW64_32KEY, NULL, &written, NULL),
              ERROR_SUCCESS)
        << path;
    const DWORD mark = 0x4B2A;
    EXPECT_EQ(RegSetValueExW(written, L"mark", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&mark),
                             sizeof mark),
              ERROR_SUCCESS)
        << path;
    RegCloseKey(written);

    HKEY seen = NULL;
    DWORD value = 0, bytes = sizeof value;
    LONG opened =
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, c.Path, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &seen);
    bool found = opened == ERROR_SUCCESS &&
                 RegQueryValueExW(seen, L"mark", NULL, NULL, reinterpret_cast<BYTE*>(&value),
                                  &bytes) == ERROR_SUCCESS &&
                 value == mark;
    if (seen)
      RegCloseKey(seen);
    EXPECT_EQ(found, !(on64 && c.Redirected))
        << path << ": written in the 32-bit view, " << (found ? "found" : "not found")
        << " in the 64-bit view, on " << (on64 ? "64-bit" : "32-bit") << " Windows";

    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, c.Path, KEY_WOW64_32KEY, 0);
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, c.Path, KEY_WOW64_64KEY, 0);
  }
}

} // namespace
