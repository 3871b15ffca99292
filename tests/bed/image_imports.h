// What a loaded module imports: every function by library and name, with the address that the
// loader bound it to, and which of them could hand out heap memory.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

struct ImportedFunction {
  std::string Library; // as the import directory names it, e.g. "KERNEL32.dll"
  std::string Name;    // empty when imported by ordinal
  WORD Ordinal;        // for imports by ordinal
  const void* BoundTo; // the address in the module's import address table
  void** Slot;         // where the module keeps that address
};

std::vector<ImportedFunction> ListImports(HMODULE module);

// The distinct library names, in the order of the import directory.
std::vector<std::string> ImportedLibraries(const std::vector<ImportedFunction>& imports);

// Whether `name` is a function that allocates memory (from a heap, from the C runtime or as
// virtual memory) or that finds other functions at run time, through which an allocator could
// be reached without being imported.
bool IsAllocatorOrLookup(const std::string& name);

// The imports whose bound address is one of the allocators of ntdll, KERNEL32 and msvcrt,
// whatever name they were imported under (a forwarded export leads to the same address).
std::vector<ImportedFunction>
ImportsBoundToAllocators(const std::vector<ImportedFunction>& imports);

// The imports of `imports` that are not among the functions KORVANE.dll may import (its
// allowed list, by library: a new import of the driver is added there deliberately).
std::vector<ImportedFunction> ImportsNotAllowed(const std::vector<ImportedFunction>& imports);
