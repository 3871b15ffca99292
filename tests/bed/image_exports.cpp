#include "tests/bed/image_exports.h"

ExportDirectory ReadExports(HMODULE module) {
  ExportDirectory exports = {"", 0, 0, {}};
  const BYTE* base = reinterpret_cast<const BYTE*>(module);
  const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const IMAGE_NT_HEADERS* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& entry =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  if (entry.VirtualAddress == 0)
    return exports;
  const IMAGE_EXPORT_DIRECTORY* directory =
      reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + entry.VirtualAddress);
  exports.Library = reinterpret_cast<const char*>(base + directory->Name);
  exports.Base = directory->Base;
  exports.FunctionCount = directory->NumberOfFunctions;
  const DWORD* names = reinterpret_cast<const DWORD*>(base + directory->AddressOfNames);
  const WORD* ordinals = reinterpret_cast<const WORD*>(base + directory->AddressOfNameOrdinals);
  const DWORD* functions = reinterpret_cast<const DWORD*>(base + directory->AddressOfFunctions);
  for (DWORD i = 0; i < directory->NumberOfNames; ++i) {
    exports.Names.push_back({reinterpret_cast<const char*>(base + names[i]),
                             ordinals[i] + directory->Base, base + functions[ordinals[i]]});
  }
  return exports;
}
