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
  found &= Find(m, "DISPLAYDLL_DriverName", library.DriverName);
  found &= Find(m, "DISPLAYDLL_Usage", library.Usage);
  found &= Find(m, "DISPLAYDLL_DefaultParameters", library.DefaultParameters);
  found &= Find(m, "DISPLAYDLL_Init", library.Init);
  found &= Find(m, "DISPLAYDLL_Done", library.Done);
  found &= Find(m, "DISPLAYDLL_Write", library.Write);
  found &= Find(m, "DISPLAYDLL_SetPosition", library.SetPosition);
  found &= Find(m, "DISPLAYDLL_SetBrightness", library.SetBrightness);
  found &= Find(m, "DISPLAYDLL_SetContrast", library.SetContrast);
  found &= Find(m, "DISPLAYDLL_SetBacklight", library.SetBacklight);
  found &= Find(m, "DISPLAYDLL_CustomChar", library.CustomChar);
  found &= Find(m, "DISPLAYDLL_CustomCharIndex", library.CustomCharIndex);
  found &= Find(m, "DISPLAYDLL_ReadKey", library.ReadKey);
  found &= Find(m, "DISPLAYDLL_SetGPO", library.SetGPO);
  found &= Find(m, "DISPLAYDLL_SetFan", library.SetFan);
  return found;
}
