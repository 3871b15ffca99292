// Points one import of a loaded module at a function of the test's own, so that a test can count
// or time the driver's calls of the system. The replacement forwards to the real function (the
// bound address that RedirectImport returns); nothing is faked but the clock, where a test says
// so.
#pragma once
#include <windows.h>

#include <cstdio>
#include <cstdlib>

// Rewrites the import address table entry of `library`!`name` in `module` to `replacement`.
// Returns the address it was bound to before, or null when the module does not import it.
const void* RedirectImport(HMODULE module, const char* library, const char* name,
                           const void* replacement);

// The same for a test that cannot run without it: `*real` receives the bound address, and the
// program ends when the module does not import the function.
template <typename Function>
void RedirectOrExit(HMODULE module, const char* library, const char* name, Function replacement,
                    Function* real) {
  *real = reinterpret_cast<Function>(const_cast<void*>(
      RedirectImport(module, library, name, reinterpret_cast<const void*>(replacement))));
  if (!*real) {
    std::fprintf(stderr, "the module does not import %s!%s\n", library, name);
    std::exit(2);
  }
}
