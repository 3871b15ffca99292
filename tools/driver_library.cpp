/*
 * Fills a DriverLibrary with the DLL's module handle and one pointer for each listed export,
 * looked up by name. When Windows refuses the file as a bad image, LoadDriverLibrary has
 * DriverLibraryWidth read it from disk as plain bytes, so that the message can tell which hosts it
 * serves. That reading needs no loaded module and can run by itself.
 */
#include "tools/driver_library.h"

#include <stdio.h>

#include <vector>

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

// A KORVANE.dll is some tens of KiB: a file larger than this is read this far.
const DWORD LargestRead = 1 << 20;

} // namespace

DllWidth DriverLibraryWidth(const wchar_t* file) {
  DllWidth missing = {DllMissing, 0, ""};
  wchar_t path[MAX_PATH + 64];
  DWORD length = 0;
  if (!wcspbrk(file, L"\\/:")) { // a bare name: in this program's folder
    length = GetModuleFileNameW(NULL, path, MAX_PATH);
    // A return of MAX_PATH means that the path was cut short, so its folder could be wrong.
    if (length == 0 || length >= MAX_PATH)
      return missing;
    // Drops the program's name but keeps the separator: C:\demo\app.exe goes from 15 characters to
    // 8.
    while (length > 0 && path[length - 1] != L'\\' && path[length - 1] != L'/')
      --length;
  }
  // With length still 0, a file that names a folder is copied as it stands; a negative result
  // means that it did not fit.
  if (swprintf(path + length, MAX_PATH + 64 - length, L"%ls", file) < 0)
    return missing;
  HANDLE handle = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
  if (handle == INVALID_HANDLE_VALUE)
    return missing;
  std::vector<unsigned char> bytes(LargestRead);
  DWORD read = 0;
  BOOL ok = ReadFile(handle, bytes.data(), LargestRead, &read, NULL);
  CloseHandle(handle);
  if (!ok)
    return missing;
  return ReadDllWidth(bytes.data(), read);
}

bool LoadDriverLibrary(DriverLibrary& library, const wchar_t* file) {
  library.Module = LoadLibraryW(file);
  if (!library.Module) {
    DWORD error = GetLastError();
    if (error == ERROR_BAD_EXE_FORMAT) {
      // Windows' answer to a DLL of the other width (or no DLL at all): say which it is.
      char width[256];
      fprintf(stderr, "Cannot load %ls (error 193, ERROR_BAD_EXE_FORMAT).\n%s", file,
              DllWidthText(DriverLibraryWidth(file), ThisProgramIs64Bit, width, sizeof width));
    } else {
      fprintf(stderr, "Cannot load %ls (error %lu): is it beside this program?\n", file, error);
    }
    return false;
  }
  HMODULE m = library.Module;
  bool found = true;
// &= goes on looking after a failure, so one run names every missing function.
#define KORVANE_FIND(Name, Bytes) found &= Find(m, "DISPLAYDLL_" #Name, library.Name);
  KORVANE_EXPORTS(KORVANE_FIND)
#undef KORVANE_FIND
  return found;
}
