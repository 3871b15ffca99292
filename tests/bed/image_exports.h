// What a loaded module exports, as its export directory says: the library's name, the ordinal
// base and the number of functions, and every name with its ordinal and its address.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

struct ExportedName {
  std::string Name;    // "DISPLAYDLL_Init@16"
  DWORD Ordinal;       // as a host gives it to GetProcAddress: the directory's base included
  const void* Address; // where the name leads in the loaded module
};

struct ExportDirectory {
  std::string Library;             // the name the directory gives the library, e.g. "KORVANE.dll"
  DWORD Base;                      // the first ordinal
  DWORD FunctionCount;             // the entries of the address table
  std::vector<ExportedName> Names; // in the order of the directory's name table
};

// The export directory of `module`; empty (no library name, no names) when it has none.
ExportDirectory ReadExports(HMODULE module);
