// What KORVANE.dll needs from Windows, read from its import table as the loader bound it:
// three system libraries, only the functions on its allowed list, and nothing that allocates
// memory, so no entry point can take heap memory (the library has no C runtime of its own that
// could).
#include <gtest/gtest.h>

#include <strings.h>

#include "tests/bed/bed.h"
#include "tests/bed/image_imports.h"

namespace {

bool IsAllowedLibrary(const std::string& library) {
  for (const char* allowed : {"KERNEL32.dll", "ADVAPI32.dll", "msvcrt.dll"}) {
    if (strcasecmp(library.c_str(), allowed) == 0)
      return true;
  }
  return false;
}

TEST(Imports, OnlyKernel32Advapi32AndMsvcrt) {
  std::vector<ImportedFunction> imports = ListImports(Driver().Module);
  ASSERT_FALSE(imports.empty());
  for (const ImportedFunction& f : imports) {
    EXPECT_TRUE(IsAllowedLibrary(f.Library)) << f.Library << "!" << f.Name;
    EXPECT_FALSE(f.Name.empty()) << f.Library << " ordinal " << f.Ordinal;
  }
}

TEST(Imports, EachFunctionIsOnTheAllowedList) {
  for (const ImportedFunction& f : ImportsNotAllowed(ListImports(Driver().Module)))
    ADD_FAILURE() << f.Library << "!" << f.Name << " is not on the allowed list";
}

TEST(Imports, TheAllowedListSeesAFunctionOffIt) {
  // This test program imports much more than the driver may.
  std::vector<ImportedFunction> outside = ImportsNotAllowed(ListImports(GetModuleHandleW(NULL)));
  bool found = false;
  for (const ImportedFunction& f : outside)
    found = found || f.Name == "malloc";
  EXPECT_TRUE(found);
}

TEST(Imports, NoAllocatorByNameOrByBoundAddress) {
  std::vector<ImportedFunction> imports = ListImports(Driver().Module);
  for (const ImportedFunction& f : imports)
    EXPECT_FALSE(IsAllocatorOrLookup(f.Name)) << f.Library << "!" << f.Name;
  for (const ImportedFunction& f : ImportsBoundToAllocators(imports))
    ADD_FAILURE() << f.Library << "!" << f.Name << " is bound to an allocator";
}

TEST(Imports, TheCheckSeesTheAllocatorsOfAProgramThatHasThem) {
  // This test program uses the C runtime's heap; both views must find that.
  std::vector<ImportedFunction> imports = ListImports(GetModuleHandleW(NULL));
  bool named = false;
  for (const ImportedFunction& f : imports)
    named = named || f.Name == "malloc";
  EXPECT_TRUE(named);
  bool bound = false;
  for (const ImportedFunction& f : ImportsBoundToAllocators(imports))
    bound = bound || f.Name == "malloc";
  EXPECT_TRUE(bound);
}

} // namespace
