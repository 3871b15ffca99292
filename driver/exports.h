// The functions that a host finds by name in KORVANE.dll, once. Each line X(Name, Bytes) is the
// function DISPLAYDLL_<Name>, declared in displaydll.h and defined in entry_points.cpp, which
// pops Bytes bytes of arguments: the DLL exports it under its plain name DISPLAYDLL_<Name> and
// its decorated name DISPLAYDLL_<Name>@<Bytes>, which lead to the same code.
//
// Everything else reads this list: the export definition of the DLL (made from it by
// cmake/export_definition.cmake, which reads exactly one X(Name, Bytes) a line, and numbers the
// names in their alphabetical order), the check of each declaration's argument bytes
// (displaydll.h), the loader of tools/driver_library.h, and the tests of the export directory.
#pragma once
#include <stddef.h>

#define KORVANE_EXPORTS(X)                                                                         \
  X(DriverName, 0)                                                                                 \
  X(Usage, 0)                                                                                      \
  X(DefaultParameters, 0)                                                                          \
  X(Init, 16)                                                                                      \
  X(Done, 0)                                                                                       \
  X(Write, 4)                                                                                      \
  X(SetPosition, 8)                                                                                \
  X(SetBrightness, 4)                                                                              \
  X(SetContrast, 4)                                                                                \
  X(SetBacklight, 4)                                                                               \
  X(CustomChar, 8)                                                                                 \
  X(CustomCharIndex, 4)                                                                            \
  X(ReadKey, 0)                                                                                    \
  X(SetGPO, 8)                                                                                     \
  X(SetFan, 8)

// One function of the list, as the export directory names it.
struct DriverExport {
  const char* Name;      // "DISPLAYDLL_Init"
  const char* Decorated; // "DISPLAYDLL_Init@16"
  int ArgumentBytes;     // 16
};

#define KORVANE_EXPORT_ENTRY(Name, Bytes)                                                          \
  {"DISPLAYDLL_" #Name, "DISPLAYDLL_" #Name "@" #Bytes, Bytes},
inline constexpr DriverExport DriverExports[] = {KORVANE_EXPORTS(KORVANE_EXPORT_ENTRY)};
#undef KORVANE_EXPORT_ENTRY

inline constexpr size_t DriverExportCount = sizeof(DriverExports) / sizeof(DriverExports[0]);
