/*
 * Finds a named import in a loaded module by walking its PE headers in memory, then swaps the
 * address in that slot. Only calls made through this module's import table are affected; other
 * modules keep their own slots.
 */
#include "tests/wine/import_spy.h"

#include <cstring>

void* ReplaceImport(HMODULE module, const char* library, const char* function, void* replacement) {
  BYTE* base = reinterpret_cast<BYTE*>(module);
  const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const IMAGE_NT_HEADERS* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0)
    return nullptr;
  for (const IMAGE_IMPORT_DESCRIPTOR* entry =
           reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       entry->Name != 0; ++entry) {
    // Library names are compared without regard to case. The original thunk table is required
    // because the loader overwrites the other one with addresses, leaving the function names only
    // here.
    if (_stricmp(reinterpret_cast<const char*>(base + entry->Name), library) != 0 ||
        entry->OriginalFirstThunk == 0)
      continue;
    const IMAGE_THUNK_DATA* names =
        reinterpret_cast<const IMAGE_THUNK_DATA*>(base + entry->OriginalFirstThunk);
    IMAGE_THUNK_DATA* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
    // The two tables run in parallel: the name at index i belongs to the address slot at index i,
    // so both pointers must advance together.
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      // An import by ordinal has no name entry, and its value must not be used as an offset.
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
        continue;
      const IMAGE_IMPORT_BY_NAME* byName =
          reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) != 0)
        continue;
      DWORD protection = 0;
      // The slot may be in read-only memory. Failing here returns before anything has been
      // changed.
      if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE,
                          &protection))
        return nullptr;
      void* original = reinterpret_cast<void*>(slots->u1.Function);
      slots->u1.Function = reinterpret_cast<decltype(slots->u1.Function)>(replacement);
      // Puts the old protection back. The last argument must not be null or the call fails, so the
      // same variable takes the unneeded result.
      VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, protection, &protection);
      FlushInstructionCache(GetCurrentProcess(), NULL, 0);
      return original;
    }
  }
  return nullptr;
}
