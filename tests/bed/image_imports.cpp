#include "tests/bed/image_imports.h"

#include <algorithm>
#include <cstring>

#include <strings.h>

namespace {

// Allocators and run-time lookups, as exported by the system libraries under these names.
const char* const AllocatorNames[] = {
    // ntdll
    "RtlAllocateHeap", "RtlReAllocateHeap", "RtlCreateHeap", "NtAllocateVirtualMemory",
    // KERNEL32
    "HeapAlloc", "HeapReAlloc", "HeapCreate", "GetProcessHeap", "GetProcessHeaps", "LocalAlloc",
    "LocalReAlloc", "GlobalAlloc", "GlobalReAlloc", "VirtualAlloc", "VirtualAllocEx",
    "CoTaskMemAlloc",
    // msvcrt
    "malloc", "calloc", "realloc", "_expand", "_recalloc", "_aligned_malloc", "_aligned_realloc",
    "_strdup", "_wcsdup", "strdup", "wcsdup", "_mbsdup", "_tempnam", "_wtempnam", "_getcwd",
    "_wgetcwd", "_fullpath", "_wfullpath", "??2@YAPAXI@Z", "??_U@YAPAXI@Z", "_Znwj", "_Znaj",
    // finding functions at run time
    "GetProcAddress", "LoadLibraryA", "LoadLibraryW", "LoadLibraryExA", "LoadLibraryExW",
    "GetModuleHandleA", "GetModuleHandleW", "GetModuleHandleExA", "GetModuleHandleExW",
    "LdrGetProcedureAddress", "LdrLoadDll"};

const char* const AllocatorLibraries[] = {"ntdll.dll", "kernel32.dll", "kernelbase.dll",
                                          "msvcrt.dll"};

struct AllowedImport {
  const char* Library;
  const char* Name;
};

// What KORVANE.dll may import. OutputDebugStringW writes the trace; no msvcrt function here
// allocates.
const AllowedImport AllowedImports[] = {
    {"ADVAPI32.dll", "RegCloseKey"},
    {"ADVAPI32.dll", "RegEnumKeyExW"},
    {"ADVAPI32.dll", "RegEnumValueW"},
    {"ADVAPI32.dll", "RegOpenKeyExW"},
    {"ADVAPI32.dll", "RegQueryValueExW"},
    {"KERNEL32.dll", "AcquireSRWLockExclusive"},
    {"KERNEL32.dll", "CloseHandle"},
    {"KERNEL32.dll", "CreateFileW"},
    // The claims on displays between sessions (link/claim.h): named mutexes that nobody waits on.
    {"KERNEL32.dll", "CreateMutexW"},
    {"KERNEL32.dll", "FlushFileBuffers"},
    {"KERNEL32.dll", "GetCommState"},
    {"KERNEL32.dll", "GetCommTimeouts"},
    {"KERNEL32.dll", "GetLastError"},
    {"KERNEL32.dll", "GetTickCount"},
    {"KERNEL32.dll", "OpenMutexW"},
    {"KERNEL32.dll", "OutputDebugStringW"},
    {"KERNEL32.dll", "PurgeComm"},
    {"KERNEL32.dll", "ReadFile"},
    {"KERNEL32.dll", "ReleaseSRWLockExclusive"},
    {"KERNEL32.dll", "SetCommState"},
    {"KERNEL32.dll", "SetCommTimeouts"},
    {"KERNEL32.dll", "Sleep"},
    {"KERNEL32.dll", "SleepConditionVariableSRW"},
    {"KERNEL32.dll", "WakeAllConditionVariable"},
    {"KERNEL32.dll", "WriteFile"},
    {"msvcrt.dll", "_wcsicmp"},
    {"msvcrt.dll", "_wcsnicmp"},
    {"msvcrt.dll", "memmove"},
    {"msvcrt.dll", "wcscmp"},
    {"msvcrt.dll", "wcscpy"},
};

const IMAGE_NT_HEADERS* NtHeaders(HMODULE module) {
  const BYTE* base = reinterpret_cast<const BYTE*>(module);
  const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  return reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
}

} // namespace

std::vector<ImportedFunction> ListImports(HMODULE module) {
  std::vector<ImportedFunction> imports;
  const BYTE* base = reinterpret_cast<const BYTE*>(module);
  const IMAGE_DATA_DIRECTORY& entry =
      NtHeaders(module)->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (entry.VirtualAddress == 0)
    return imports;
  for (const IMAGE_IMPORT_DESCRIPTOR* library =
           reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + entry.VirtualAddress);
       library->Name != 0; ++library) {
    const char* libraryName = reinterpret_cast<const char*>(base + library->Name);
    // The lookup table keeps the names; the address table holds what the loader bound.
    DWORD lookupRva =
        library->OriginalFirstThunk ? library->OriginalFirstThunk : library->FirstThunk;
    const IMAGE_THUNK_DATA* lookup = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + lookupRva);
    IMAGE_THUNK_DATA* bound =
        reinterpret_cast<IMAGE_THUNK_DATA*>(const_cast<BYTE*>(base) + library->FirstThunk);
    for (; lookup->u1.AddressOfData != 0; ++lookup, ++bound) {
      ImportedFunction f = {libraryName, "", 0, reinterpret_cast<const void*>(bound->u1.Function),
                            reinterpret_cast<void**>(&bound->u1.Function)};
      if (IMAGE_SNAP_BY_ORDINAL(lookup->u1.Ordinal)) {
        f.Ordinal = static_cast<WORD>(IMAGE_ORDINAL(lookup->u1.Ordinal));
      } else {
        const IMAGE_IMPORT_BY_NAME* byName =
            reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + lookup->u1.AddressOfData);
        f.Name = reinterpret_cast<const char*>(byName->Name);
        f.Ordinal = byName->Hint;
      }
      imports.push_back(f);
    }
  }
  return imports;
}

std::vector<std::string> ImportedLibraries(const std::vector<ImportedFunction>& imports) {
  std::vector<std::string> libraries;
  for (const ImportedFunction& f : imports) {
    if (std::find(libraries.begin(), libraries.end(), f.Library) == libraries.end())
      libraries.push_back(f.Library);
  }
  return libraries;
}

bool IsAllocatorOrLookup(const std::string& name) {
  for (const char* allocator : AllocatorNames) {
    if (name == allocator)
      return true;
  }
  return false;
}

std::vector<ImportedFunction>
ImportsBoundToAllocators(const std::vector<ImportedFunction>& imports) {
  std::vector<const void*> allocators;
  for (const char* library : AllocatorLibraries) {
    // Looks the library up without loading it; one that is not in the process has no addresses to
    // compare and is skipped.
    HMODULE module = GetModuleHandleA(library);
    if (!module)
      continue;
    for (const char* name : AllocatorNames) {
      // GetProcAddress follows forwarders, so a KERNEL32 name that is forwarded to ntdll gives the
      // ntdll address, the same one the loader puts in an import slot.
      FARPROC f = GetProcAddress(module, name);
      if (f)
        allocators.push_back(reinterpret_cast<const void*>(f));
    }
  }
  std::vector<ImportedFunction> bound;
  for (const ImportedFunction& f : imports) {
    if (std::find(allocators.begin(), allocators.end(), f.BoundTo) != allocators.end())
      bound.push_back(f);
  }
  return bound;
}

std::vector<ImportedFunction> ImportsNotAllowed(const std::vector<ImportedFunction>& imports) {
  std::vector<ImportedFunction> outside;
  for (const ImportedFunction& f : imports) {
    bool allowed = false;
    // Library names are compared without case, as Windows does, and function names exactly. An
    // import by ordinal has an empty Name, matches no entry and so is reported.
    for (const AllowedImport& a : AllowedImports)
      allowed = allowed || (strcasecmp(f.Library.c_str(), a.Library) == 0 && f.Name == a.Name);
    if (!allowed)
      outside.push_back(f);
  }
  return outside;
}
