#include "tools/dll_width.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

namespace {

// The PE header's fields, as winnt.h numbers them.
const unsigned MachineX86 = 0x014C;
const unsigned MachineX64 = 0x8664;
const unsigned CharacteristicDll = 0x2000;
const unsigned MagicPe32 = 0x010B;
const unsigned MagicPe32Plus = 0x020B;
const size_t CoffHeaderBytes = 20;
const size_t SectionHeaderBytes = 40;
const size_t ExportDirectoryBytes = 40;

const char KorvaneLibrary[] = "KORVANE.dll";

struct Image {
  const unsigned char* Bytes;
  size_t Size;

  bool Has(size_t at, size_t count) const { return at <= Size && count <= Size - at; }
  unsigned U16(size_t at) const { return Bytes[at] | Bytes[at + 1] << 8; }
  uint32_t U32(size_t at) const {
    return Bytes[at] | Bytes[at + 1] << 8 | Bytes[at + 2] << 16 |
           static_cast<uint32_t>(Bytes[at + 3]) << 24;
  }
};

// The file offset of `rva` in one of the `sections` headers at `table`, with at least one byte
// of the section's file data there; false when no section holds it.
bool FileOffsetOf(const Image& image, size_t table, unsigned sections, uint32_t rva,
                  size_t& offset) {
  for (unsigned i = 0; i < sections; ++i) {
    size_t header = table + i * SectionHeaderBytes;
    uint32_t address = image.U32(header + 12);
    uint32_t rawSize = image.U32(header + 16);
    uint32_t rawAt = image.U32(header + 20);
    if (rva >= address && rva - address < rawSize && image.Has(rawAt, rva - address + 1)) {
      offset = rawAt + (rva - address);
      return true;
    }
  }
  return false;
}

bool SameLibraryName(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    char x = *a >= 'a' && *a <= 'z' ? *a - 'a' + 'A' : *a;
    char y = *b >= 'a' && *b <= 'z' ? *b - 'a' + 'A' : *b;
    if (x != y)
      return false;
  }
  return *a == *b;
}

} // namespace

DllWidth ReadDllWidth(const unsigned char* bytes, size_t size) {
  DllWidth dll = {DllNotPe, 0, ""};
  const Image image = {bytes, size};
  if (!image.Has(0, 0x40) || bytes[0] != 'M' || bytes[1] != 'Z')
    return dll;
  const size_t pe = image.U32(0x3C);
  if (!image.Has(pe, 4 + CoffHeaderBytes) || memcmp(bytes + pe, "PE\0\0", 4) != 0)
    return dll;
  const size_t coff = pe + 4;
  const size_t optional = coff + CoffHeaderBytes;
  const unsigned machine = image.U16(coff);
  const unsigned sections = image.U16(coff + 2);
  const size_t optionalBytes = image.U16(coff + 16);
  const size_t table = optional + optionalBytes;
  if (!image.Has(optional, 2) || !image.Has(table, sections * SectionHeaderBytes))
    return dll;
  dll.Machine = machine;
  const unsigned magic = image.U16(optional);
  // The export directory is the first data directory, after the count of them.
  size_t directories;
  if (machine == MachineX86 && magic == MagicPe32)
    directories = optional + 92;
  else if (machine == MachineX64 && magic == MagicPe32Plus)
    directories = optional + 108;
  else if (machine != MachineX86 && machine != MachineX64)
    directories = 0;
  else
    return dll; // an optional header of the other width: no image that Windows loads
  if (directories != 0 && (directories + 4 + 8 > table || !image.Has(directories, 4 + 8)))
    return dll;
  if (!(image.U16(coff + 18) & CharacteristicDll)) {
    dll.Kind = DllNotADll;
    return dll;
  }
  if (directories == 0) {
    dll.Kind = DllOtherMachine;
    return dll;
  }

  dll.Kind = DllNotKorvane;
  const uint32_t exportRva = image.U32(directories + 4);
  size_t exports = 0, name = 0;
  if (image.U32(directories) == 0 || exportRva == 0 ||
      !FileOffsetOf(image, table, sections, exportRva, exports) ||
      !image.Has(exports, ExportDirectoryBytes) ||
      !FileOffsetOf(image, table, sections, image.U32(exports + 12), name)) {
    return dll; // no name: no export directory
  }
  size_t length = 0;
  while (name + length < size && bytes[name + length] != '\0' &&
         length + 1 < sizeof dll.LibraryName) {
    dll.LibraryName[length] = static_cast<char>(bytes[name + length]);
    ++length;
  }
  dll.LibraryName[length] = '\0';
  if (name + length < size && bytes[name + length] == '\0' &&
      SameLibraryName(dll.LibraryName, KorvaneLibrary))
    dll.Kind = machine == MachineX64 ? DllFor64BitHosts : DllFor32BitHosts;
  return dll;
}

const char* DllWidthText(const DllWidth& dll, bool program64, char* text, size_t textBytes) {
  const char* const lead = "KORVANE.dll beside this program: ";
  const char* const mine = program64 ? "64" : "32";
  const char* const other = program64 ? "32" : "64";
  switch (dll.Kind) {
  case DllMissing:
    snprintf(text, textBytes, "%snot found\n", lead);
    break;
  case DllNotPe:
    snprintf(text, textBytes, "%snot a KORVANE.dll: no Windows DLL\n", lead);
    break;
  case DllNotADll:
    snprintf(text, textBytes, "%snot a KORVANE.dll: a Windows program, no DLL\n", lead);
    break;
  case DllOtherMachine:
    snprintf(text, textBytes, "%snot a KORVANE.dll: a DLL for another processor (machine 0x%04X)\n",
             lead, dll.Machine);
    break;
  case DllNotKorvane:
    if (dll.LibraryName[0])
      snprintf(text, textBytes, "%snot a KORVANE.dll: a DLL named %s\n", lead, dll.LibraryName);
    else
      snprintf(text, textBytes, "%snot a KORVANE.dll: a DLL without exports\n", lead);
    break;
  case DllFor32BitHosts:
  case DllFor64BitHosts:
    if ((dll.Kind == DllFor64BitHosts) == program64)
      snprintf(text, textBytes, "%sfor %s-bit hosts\n", lead, mine);
    else
      snprintf(text, textBytes,
               "%sfor %s-bit hosts; this %s-bit program cannot load it\n"
               "  Take korvane-demo.exe and KORVANE.dll from the same folder of the package.\n",
               lead, other, mine);
    break;
  }
  return text;
}
