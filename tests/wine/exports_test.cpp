// The library as the host finds it: its export directory, both names of every function, the
// identity texts, and calls through bare stdcall pointers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/bed/bed.h"
#include "tests/bed/stdcall_call.h"

namespace {

struct ExportedFunction {
  const char* Name;
  int ArgumentBytes;
};

const ExportedFunction Functions[] = {
    {"DISPLAYDLL_DriverName", 0},
    {"DISPLAYDLL_Usage", 0},
    {"DISPLAYDLL_DefaultParameters", 0},
    {"DISPLAYDLL_Init", 16},
    {"DISPLAYDLL_Done", 0},
    {"DISPLAYDLL_Write", 4},
    {"DISPLAYDLL_SetPosition", 8},
    {"DISPLAYDLL_SetBrightness", 4},
    {"DISPLAYDLL_SetContrast", 4},
    {"DISPLAYDLL_SetBacklight", 4},
    {"DISPLAYDLL_CustomChar", 8},
    {"DISPLAYDLL_CustomCharIndex", 4},
    {"DISPLAYDLL_ReadKey", 0},
    {"DISPLAYDLL_SetGPO", 8},
    {"DISPLAYDLL_SetFan", 8},
};

std::string DecoratedName(const ExportedFunction& f) {
  return std::string(f.Name) + "@" + std::to_string(f.ArgumentBytes);
}

const IMAGE_EXPORT_DIRECTORY* ExportDirectory(HMODULE module) {
  const BYTE* base = reinterpret_cast<const BYTE*>(module);
  const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const IMAGE_NT_HEADERS32* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& entry =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  return reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + entry.VirtualAddress);
}

TEST(Exports, DirectoryNamesTheLibraryAndNumbersThirtyNamesAlphabetically) {
  HMODULE module = Driver().Module;
  const BYTE* base = reinterpret_cast<const BYTE*>(module);
  const IMAGE_EXPORT_DIRECTORY* directory = ExportDirectory(module);
  EXPECT_STREQ(reinterpret_cast<const char*>(base + directory->Name), "KORVANE.dll");
  ASSERT_EQ(directory->NumberOfNames, 30u);
  EXPECT_EQ(directory->NumberOfFunctions, 30u);
  EXPECT_EQ(directory->Base, 1u);

  const DWORD* names = reinterpret_cast<const DWORD*>(base + directory->AddressOfNames);
  const WORD* ordinals = reinterpret_cast<const WORD*>(base + directory->AddressOfNameOrdinals);
  for (DWORD i = 0; i < directory->NumberOfNames; ++i) {
    const char* name = reinterpret_cast<const char*>(base + names[i]);
    EXPECT_EQ(ordinals[i] + directory->Base, i + 1) << name;
    if (i > 0) {
      EXPECT_LT(std::strcmp(reinterpret_cast<const char*>(base + names[i - 1]), name), 0) << name;
    }
    // Each plain name comes just before its decorated one.
    if (i % 2 == 1) {
      std::string plain = reinterpret_cast<const char*>(base + names[i - 1]);
      EXPECT_EQ(std::string(name).rfind(plain + "@", 0), 0u) << name;
    }
  }
  for (const ExportedFunction& f : Functions) {
    bool plainFound = false, decoratedFound = false;
    for (DWORD i = 0; i < directory->NumberOfNames; ++i) {
      const char* name = reinterpret_cast<const char*>(base + names[i]);
      plainFound = plainFound || std::strcmp(name, f.Name) == 0;
      decoratedFound = decoratedFound || DecoratedName(f) == name;
    }
    EXPECT_TRUE(plainFound) << f.Name;
    EXPECT_TRUE(decoratedFound) << DecoratedName(f);
  }
}

TEST(Exports, BothNamesFindTheSameFunction) {
  for (const ExportedFunction& f : Functions) {
    FARPROC plain = GetProcAddress(Driver().Module, f.Name);
    FARPROC decorated = GetProcAddress(Driver().Module, DecoratedName(f).c_str());
    ASSERT_NE(plain, nullptr) << f.Name;
    EXPECT_EQ(plain, decorated) << f.Name;
  }
}

TEST(Exports, IdentityTextsAreStaticAndNeedNoDevice) {
  const DriverLibrary& api = Driver();
  api.Done(); // before any Init, and again below: harmless
  EXPECT_STREQ(api.DriverName(), "KORVANE Driver v1");
  EXPECT_EQ(api.DriverName(), api.DriverName());
  EXPECT_STREQ(api.Usage(), "Either nothing or the hex ID of the device to use");
  EXPECT_EQ(api.Usage(), api.Usage());
  const char* defaults = api.DefaultParameters();
  ASSERT_NE(defaults, nullptr);
  EXPECT_STREQ(defaults, "");
  EXPECT_EQ(defaults, api.DefaultParameters());
  api.Done();
  api.Done();
  EXPECT_STREQ(api.DriverName(), "KORVANE Driver v1");
}

TEST(Exports, EveryFunctionPopsItsOwnArguments) {
  ResetRegistry(); // Init fails fast without an enumeration key
  char text[] = "";
  uint8_t rows[8] = {};
  unsigned char flag = 0;
  for (const ExportedFunction& f : Functions) {
    uint32_t words[4] = {0xDEAD0001u, 0xBEEF0002u, 0, 0};
    if (std::strcmp(f.Name, "DISPLAYDLL_Write") == 0)
      words[0] = reinterpret_cast<uint32_t>(text);
    if (std::strcmp(f.Name, "DISPLAYDLL_CustomChar") == 0)
      words[1] = reinterpret_cast<uint32_t>(rows);
    if (std::strcmp(f.Name, "DISPLAYDLL_Init") == 0) {
      words[2] = reinterpret_cast<uint32_t>("");
      words[3] = reinterpret_cast<uint32_t>(&flag);
    }
    const void* function = reinterpret_cast<const void*>(GetProcAddress(Driver().Module, f.Name));
    ASSERT_NE(function, nullptr) << f.Name;
    StdcallOutcome outcome = CallStdcall(function, words, f.ArgumentBytes / 4);
    EXPECT_EQ(outcome.StackImbalance, 0) << f.Name;
  }
}

TEST(Exports, ByteAndKeyResultsAreZeroExtended) {
  const void* index =
      reinterpret_cast<const void*>(GetProcAddress(Driver().Module, "DISPLAYDLL_CustomCharIndex"));
  const void* readKey =
      reinterpret_cast<const void*>(GetProcAddress(Driver().Module, "DISPLAYDLL_ReadKey"));
  uint32_t zero = 0xFFFFFF00u; // low byte 0: 0 - 1 wraps to 255
  EXPECT_EQ(CallStdcall(index, &zero, 1).Result, 0xFFu);
  uint32_t one = 0x7F000001u;
  EXPECT_EQ(CallStdcall(index, &one, 1).Result, 8u);
  Driver().Done();
  EXPECT_EQ(CallStdcall(readKey, nullptr, 0).Result, 0xFF00u);
}

} // namespace
