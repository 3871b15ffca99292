// Watching the calls that KORVANE.dll makes to one Windows function: its import slot is pointed
// at a function of the test's, which records what it needs and calls the real one, so that the
// call still does all that it does.
#pragma once
#include <windows.h>

// Points the import of `function` from `library` (such as "KERNEL32.dll") in the loaded module
// `module` at `replacement`, and returns what the slot held before: the real function. Returns
// null, changing nothing, when the module does not import it by name.
void* ReplaceImport(HMODULE module, const char* library, const char* function, void* replacement);
