// KORVANE.dll as a file and as the loader bound it: its size, whether it carries symbols, the
// libraries and functions it imports, and whether any import can allocate memory.
#include "bench/benches.h"

#include <cstdio>
#include <string>

#include "bench/report.h"
#include "tests/bed/bed.h"
#include "tests/bed/image_imports.h"

namespace {

// The bound of each width: 24 KiB for the 32-bit DLL, one and a half times that for the 64-bit
// one (its code and its tables are wider).
#ifdef _WIN64
const double SizeGoalBytes = 36 * 1024;
const char SizeGoalText[] = "36 KiB = 36864 bytes";
#else
const double SizeGoalBytes = 24 * 1024;
const char SizeGoalText[] = "24 KiB = 24576 bytes";
#endif

struct ImageFile {
  DWORD Bytes = 0;
  bool Stripped = false;
};

ImageFile ReadImageFile(HMODULE module) {
  ImageFile image;
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(module, path, MAX_PATH);
  WIN32_FILE_ATTRIBUTE_DATA attributes;
  if (GetFileAttributesExW(path, GetFileExInfoStandard, &attributes))
    image.Bytes = attributes.nFileSizeLow;
  const BYTE* base = reinterpret_cast<const BYTE*>(module);
  const IMAGE_NT_HEADERS* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(
      base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
  image.Stripped = nt->FileHeader.PointerToSymbolTable == 0 && nt->FileHeader.NumberOfSymbols == 0;
  return image;
}

// The separator depends on whether any text has been gathered yet, so "a" and "b" give "a, b" and
// no parts give an empty string.
std::string Join(const std::vector<std::string>& parts, const char* separator) {
  std::string text;
  for (const std::string& part : parts)
    text += (text.empty() ? "" : separator) + part;
  return text;
}

} // namespace

void RunImageBench() {
  HMODULE module = Driver().Module;
  ImageFile image = ReadImageFile(module);
  char size[64];
  std::snprintf(size, sizeof size, "%lu bytes (%.1f KiB)%s",
                static_cast<unsigned long>(image.Bytes), image.Bytes / 1024.0,
                image.Stripped ? ", stripped" : ", NOT stripped");
  AddRow({"KORVANE.dll file size", size, SizeGoalText, FormatRatio(image.Bytes / SizeGoalBytes),
          "\xE2\x89\xA4 1"});

  std::vector<ImportedFunction> imports = ListImports(module);
  std::vector<std::string> libraries = ImportedLibraries(imports);
  std::vector<std::string> perLibrary;
  for (const std::string& library : libraries) {
    std::vector<std::string> names;
    for (const ImportedFunction& f : imports) {
      if (f.Library == library)
        names.push_back(f.Name.empty() ? "#" + std::to_string(f.Ordinal) : f.Name);
    }
    perLibrary.push_back(library + ": " + Join(names, ", "));
  }
  AddRow({"Imported libraries", Join(libraries, ", "), "KERNEL32, ADVAPI32, msvcrt", "",
          "only these"});

  std::vector<std::string> allocators;
  for (const ImportedFunction& f : imports) {
    if (IsAllocatorOrLookup(f.Name))
      allocators.push_back(f.Library + "!" + f.Name);
  }
  for (const ImportedFunction& f : ImportsBoundToAllocators(imports))
    allocators.push_back(f.Library + "!" + f.Name + " (bound to an allocator)");
  std::vector<std::string> outside;
  for (const ImportedFunction& f : ImportsNotAllowed(imports))
    outside.push_back(f.Library + "!" + f.Name);
  AddRow({"Imports not on the allowed list (OutputDebugStringW for the trace among the allowed)",
          outside.empty() ? "none" : Join(outside, ", "), "tests/bed/image_imports.cpp", "",
          "none"});
  AddRow({"Imports that allocate memory or look functions up",
          allocators.empty() ? "none" : Join(allocators, ", "),
          "by name, and by the address each import was bound to", "", "none"});
  AddNote("Imports (" + std::to_string(imports.size()) + " functions): " + Join(perLibrary, "; ") +
          ".");
}
