// KORVANE.dll as a host sees it: loaded by name, its functions found by their plain names. The
// functions are those of the list in driver/exports.h, the pointer types those of the
// declarations in driver/displaydll.h.
#pragma once
#include <windows.h>

#include "driver/displaydll.h"
#include "driver/exports.h"
#include "tools/dll_width.h"

// One pointer for each function of the list in driver/exports.h, named as the function without
// its DISPLAYDLL_ prefix (library.Init for DISPLAYDLL_Init).
struct DriverLibrary {
  HMODULE Module;
#define KORVANE_LIBRARY_MEMBER(Name, Bytes) decltype(&DISPLAYDLL_##Name) Name;
  KORVANE_EXPORTS(KORVANE_LIBRARY_MEMBER)
#undef KORVANE_LIBRARY_MEMBER
};

// Loads KORVANE.dll (or the copy of it at `file`) the way a host does (the program's own folder
// first) and finds every function. Returns false, after printing what went wrong to stderr, when
// the library or one of its functions is missing.
bool LoadDriverLibrary(DriverLibrary& library, const wchar_t* file = L"KORVANE.dll");

// The width of the KORVANE.dll (or of `file`) in this program's own folder, where a host's
// loader finds it first (a `file` with a folder is taken as it is), from the file's PE header;
// DllMissing when it cannot be read.
DllWidth DriverLibraryWidth(const wchar_t* file = L"KORVANE.dll");

// Whether this program is a 64-bit one.
const bool ThisProgramIs64Bit = sizeof(void*) == 8;
