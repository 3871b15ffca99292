/*
 * Fills a DriverLibrary from the DLL's exports, one GetProcAddress lookup for each entry of the
 * export list; a missing function leaves its pointer unset, so the struct is usable only after a
 * true return.
 */
#include "tools/driver_library.h"

#include <stdio.h>

namespace {

template <typename Function> bool Find(HMODULE module, const char* name, Function& function) {
  FARPROC address = GetProcAddress(module, name);
  if (!address) {
    fprintf(stderr, "KORVANE.dll has no function %s\n", name);
    return false;
  }
  function = reinterpret_cast<Function>(reinterpret_cast<void*>(address));
  return true;
}

} // namespace

bool LoadDriverLibrary(DriverLibrary& library, const wchar_t* file) {
  library.Module = LoadLibraryW(file);
  if (!library.Module) {
    fprintf(stderr, "Cannot load %ls (error %lu): is it beside this program?\n", file,
            GetLastError());
    return false;
  }
  HMODULE m = library.Module;
  bool found = true;
// The &= does not short-circuit, so one run reports every missing function, not just the first.
#define KORVANE_FIND(Name, Bytes) found &= Find(m, "DISPLAYDLL_" #Name, library.Name);
  KORVANE_EXPORTS(KORVANE_FIND)
#undef KORVANE_FIND
  return found;
}
