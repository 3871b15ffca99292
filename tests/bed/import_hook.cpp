/*
 * Looks up one import by library and name and overwrites its table slot, so later calls through
 * that slot reach the replacement.
 */
#include "tests/bed/import_hook.h"

#include <strings.h>

#include "tests/bed/image_imports.h"

const void* RedirectImport(HMODULE module, const char* library, const char* name,
                           const void* replacement) {
  for (const ImportedFunction& f : ListImports(module)) {
    if (strcasecmp(f.Library.c_str(), library) != 0 || f.Name != name)
      continue;
    DWORD protection = 0;
    // The slot may sit in a read-only page, so it is writable only for the store.
    if (!VirtualProtect(f.Slot, sizeof *f.Slot, PAGE_READWRITE, &protection))
      return nullptr;
    *f.Slot = const_cast<void*>(replacement);
    VirtualProtect(f.Slot, sizeof *f.Slot, protection, &protection);
    return f.BoundTo;
  }
  return nullptr;
}
