/*
 * Copies the loaded driver's file to a second name and loads that on the first call; later calls
 * return the same library.
 */
#include "tests/wine/second_copy.h"

#include <cstdlib>
#include <string>

#include "tests/bed/bed.h"
#include "tests/bed/driver_calls.h"

const DriverLibrary& SecondCopy() {
  static DriverLibrary api = {};
  if (!api.Module) {
    wchar_t built[MAX_PATH];
    GetModuleFileNameW(Driver().Module, built, MAX_PATH);
    const std::wstring copy = BedWindowsPath("KORVANE-desk-two.dll");
    // FALSE lets the copy overwrite a file left by an earlier run.
    if (!CopyFileW(built, copy.c_str(), FALSE) || !LoadDriverLibrary(api, copy.c_str()))
      std::exit(2);
    RedirectDriverCalls(api.Module);
  }
  return api;
}
