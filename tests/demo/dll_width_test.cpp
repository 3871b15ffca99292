// The demo's width check of a DLL (tools/dll_width.h) on the bytes of real files: the
// KORVANE.dll of this build (PE32, x86; and PE32+, x86-64, where the build makes the 64-bit one
// too), DLLs for x86-64 and for x86 that name themselves KORVANE.dll (PE32+ and PE32),
// a DLL of another name, the demo itself (a program, no DLL), and the same bytes cut short or
// changed where a loader would refuse them; then what the list mode prints of each, for a 32-bit
// and for a 64-bit demo.
#include <gtest/gtest.h>

#include <string>

#include "tests/bed/bed_client.h"
#include "tools/dll_width.h"

namespace {

const std::string Dll32 = KORVANE_WINDOWS_BIN "/KORVANE.dll";
const std::string Dll64 = KORVANE_WIDTH_FIXTURE "/x64/KORVANE.dll";
const std::string OtherDll = KORVANE_WIDTH_FIXTURE "/x86-other/OTHER.dll";
const std::string Demo = KORVANE_WINDOWS_BIN "/korvane-demo.exe";

DllWidth WidthOf(const std::string& bytes) {
  return ReadDllWidth(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::string Read(const std::string& path) {
  std::string bytes = ReadFile(path);
  EXPECT_GT(bytes.size(), 1024u) << path << " is missing: the build makes it";
  return bytes;
}

unsigned U32At(const std::string& bytes, size_t at) {
  unsigned value = 0;
  for (int i = 3; i >= 0; --i)
    value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// The file offsets of a PE file's fields that the tests change.
size_t PeAt(const std::string& bytes) {
  return U32At(bytes, 0x3C);
}
size_t MachineAt(const std::string& bytes) {
  return PeAt(bytes) + 4;
}
size_t MagicAt(const std::string& bytes) {
  return PeAt(bytes) + 24;
}

TEST(DllWidth, TellsEachRealFileForWhatItIs) {
  struct Case {
    std::string File;
    DllKind Kind;
    unsigned Machine;
    std::string Name;
  } cases[] = {
      {Dll32, DllFor32BitHosts, 0x014C, "KORVANE.dll"},
      {Dll64, DllFor64BitHosts, 0x8664, "KORVANE.dll"},
      {OtherDll, DllNotKorvane, 0x014C, "OTHER.dll"},
      {Demo, DllNotADll, 0x014C, ""},
#ifdef KORVANE_WINDOWS64_BIN
      {KORVANE_WINDOWS64_BIN "/KORVANE.dll", DllFor64BitHosts, 0x8664, "KORVANE.dll"},
      {KORVANE_WINDOWS64_BIN "/korvane-demo.exe", DllNotADll, 0x8664, ""},
#endif
      {KORVANE_WIDTH_FIXTURE "/x86/KORVANE.dll", DllFor32BitHosts, 0x014C, "KORVANE.dll"},
  };
  for (const Case& c : cases) {
    DllWidth dll = WidthOf(Read(c.File));
    EXPECT_EQ(dll.Kind, c.Kind) << c.File;
    EXPECT_EQ(dll.Machine, c.Machine) << c.File;
    if (c.Kind != DllNotADll) {
      EXPECT_EQ(dll.LibraryName, c.Name) << c.File;
    }
  }
}

TEST(DllWidth, RefusesWhatALoaderWouldRefuse) {
  const std::string dll32 = Read(Dll32), dll64 = Read(Dll64);
  ASSERT_FALSE(HasFailure());
  struct Case {
    const char* What;
    std::string Bytes;
    DllKind Kind;
  } cases[] = {
      {"no bytes", "", DllNotPe},
      {"a text",
       "This is not a DLL, but it is long enough to hold a DOS header and more of it."
       "This is not a DLL, but it is long enough to hold a DOS header and more of it.",
       DllNotPe},
      {"no PE signature", dll32, DllNotPe},
      {"the PE header beyond the end", dll32, DllNotPe},
      {"x86 with the optional header of x86-64", dll32, DllNotPe},
      {"x86-64 with the optional header of x86", dll64, DllNotPe},
      {"for ARM64", dll64, DllOtherMachine},
      {"the export directory outside every section", dll32, DllNotKorvane},
      {"its name in small letters", dll64, DllFor64BitHosts},
  };
  cases[2].Bytes[PeAt(dll32)] = 'X';
  cases[3].Bytes[0x3C + 3] = 0x7F;
  cases[4].Bytes[MagicAt(dll32)] = 0x0B, cases[4].Bytes[MagicAt(dll32) + 1] = 0x02;
  cases[5].Bytes[MagicAt(dll64)] = 0x0B, cases[5].Bytes[MagicAt(dll64) + 1] = 0x01;
  cases[6].Bytes[MachineAt(dll64)] = 0x64,
  cases[6].Bytes[MachineAt(dll64) + 1] = static_cast<char>(0xAA);
  // The export directory's address, the first data directory of PE32.
  const size_t exportRva = MagicAt(dll32) + 96;
  cases[7].Bytes[exportRva + 3] = 0x70;
  const size_t name = cases[8].Bytes.find(std::string("KORVANE.dll", 12));
  ASSERT_NE(name, std::string::npos);
  cases[8].Bytes.replace(name, 11, "korvane.DLL");
  for (const Case& c : cases) {
    DllWidth dll = WidthOf(c.Bytes);
    EXPECT_EQ(dll.Kind, c.Kind) << c.What;
    if (c.Kind == DllOtherMachine) {
      EXPECT_EQ(dll.Machine, 0xAA64u) << c.What;
    }
  }
}

// Cut anywhere, a DLL of either width is a KORVANE.dll only once the bytes hold the whole library
// name of its export directory, with its terminator; before, never.
TEST(DllWidth, CutShortItIsAKorvaneDllOnlyWithItsWholeName) {
  struct Case {
    std::string File;
    DllKind Kind;
  } cases[] = {{Dll32, DllFor32BitHosts}, {Dll64, DllFor64BitHosts}};
  for (const Case& c : cases) {
    const std::string bytes = Read(c.File);
    const size_t name = bytes.find(std::string("KORVANE.dll", 12));
    ASSERT_NE(name, std::string::npos) << c.File;
    for (size_t size = 0; size <= bytes.size(); ++size) {
      std::string cut = bytes.substr(0, size);
      DllWidth dll = WidthOf(cut);
      if (size >= name + 12) {
        ASSERT_EQ(dll.Kind, c.Kind) << c.File << " cut to " << size << " bytes";
      } else {
        ASSERT_NE(dll.Kind, c.Kind) << c.File << " cut to " << size << " bytes";
        ASSERT_LT(dll.Kind, DllFor32BitHosts) << c.File << " cut to " << size << " bytes";
      }
    }
  }
}

TEST(DllWidth, TheListSaysWhichHostsTheDllServesAndAMismatchPlainly) {
  const std::string lead = "KORVANE.dll beside this program: ";
  const std::string mismatch =
      "  Take korvane-demo.exe and KORVANE.dll from the same folder of the package.\n";
  struct Case {
    DllWidth Dll;
    bool Program64;
    std::string Text;
  } cases[] = {
      {{DllFor32BitHosts, 0x14C, "KORVANE.dll"}, false, lead + "for 32-bit hosts\n"},
      {{DllFor64BitHosts, 0x8664, "KORVANE.dll"}, true, lead + "for 64-bit hosts\n"},
      {{DllFor64BitHosts, 0x8664, "KORVANE.dll"},
       false,
       lead + "for 64-bit hosts; this 32-bit program cannot load it\n" + mismatch},
      {{DllFor32BitHosts, 0x14C, "KORVANE.dll"},
       true,
       lead + "for 32-bit hosts; this 64-bit program cannot load it\n" + mismatch},
      {{DllMissing, 0, ""}, false, lead + "not found\n"},
      {{DllNotPe, 0, ""}, true, lead + "not a KORVANE.dll: no Windows DLL\n"},
      {{DllNotADll, 0x14C, ""}, false, lead + "not a KORVANE.dll: a Windows program, no DLL\n"},
      {{DllOtherMachine, 0xAA64, ""},
       false,
       lead + "not a KORVANE.dll: a DLL for another processor (machine 0xAA64)\n"},
      {{DllNotKorvane, 0x14C, "OTHER.dll"},
       true,
       lead + "not a KORVANE.dll: a DLL named OTHER.dll\n"},
      {{DllNotKorvane, 0x14C, ""}, false, lead + "not a KORVANE.dll: a DLL without exports\n"},
  };
  for (const Case& c : cases) {
    char text[512];
    EXPECT_EQ(DllWidthText(c.Dll, c.Program64, text, sizeof text), c.Text)
        << "kind " << c.Dll.Kind << ", a " << (c.Program64 ? 64 : 32) << "-bit program";
  }
}

} // namespace
