// Points one import of a loaded module at a function of the test's own, so that a test can count
// or time the driver's calls of the system. The replacement forwards to the real function (the
// bound address that RedirectImport returns); nothing is faked but the clock, where a test says
// so.
#pragma once
#include <windows.h>

// Rewrites the import address table entry of `library`!`name` in `module` to `replacement`.
// Returns the address it was bound to before, or null when the module does not import it.
const void* RedirectImport(HMODULE module, const char* library, const char* name,
                           const void* replacement);
