// The library as the host finds it: its export directory against the list of its functions
// (driver/exports.h), both names of every function, the identity texts, and calls through bare
// stdcall pointers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "driver/exports.h"
#include "tests/bed/bed.h"
#include "tests/bed/image_exports.h"
#include "tests/bed/stdcall_call.h"

namespace {

// Whether `name` is the plain or the decorated name of a function of the list.
bool Listed(const std::string& name) {
  for (const DriverExport& f : DriverExports) {
    if (name == f.Name || name == f.Decorated)
      return true;
  }
  return false;
}

bool Exported(const ExportDirectory& exports, const char* name) {
  for (const ExportedName& e : exports.Names) {
    if (e.Name == name)
      return true;
  }
  return false;
}

// The directory holds exactly the names of the list (driver/exports.h), both names of each
// function, numbered from 1 in alphabetical order, each plain name just before its decorated
// one.
TEST(Exports, DirectoryNumbersBothNamesOfEveryListedFunctionAlphabetically) {
  ExportDirectory exports = ReadExports(Driver().Module);
  EXPECT_EQ(exports.Library, "KORVANE.dll");
  for (const ExportedName& e : exports.Names)
    EXPECT_TRUE(Listed(e.Name)) << e.Name << " is exported but not in driver/exports.h";
  for (const DriverExport& f : DriverExports) {
    EXPECT_TRUE(Exported(exports, f.Name)) << f.Name << " is listed but not exported";
    EXPECT_TRUE(Exported(exports, f.Decorated)) << f.Decorated << " is listed but not exported";
  }
  ASSERT_EQ(exports.Names.size(), 2 * DriverExportCount);
  EXPECT_EQ(exports.FunctionCount, 2 * DriverExportCount);
  EXPECT_EQ(exports.Base, 1u);
  for (size_t i = 0; i < exports.Names.size(); ++i) {
    const std::string& name = exports.Names[i].Name;
    EXPECT_EQ(exports.Names[i].Ordinal, i + 1) << name;
    if (i > 0) {
      EXPECT_LT(exports.Names[i - 1].Name, name) << name;
    }
    if (i % 2 == 1) {
      EXPECT_EQ(name.rfind(exports.Names[i - 1].Name + "@", 0), 0u)
          << name << " comes after " << exports.Names[i - 1].Name;
    }
  }
}

TEST(Exports, BothNamesFindTheSameFunction) {
  for (const DriverExport& f : DriverExports) {
    FARPROC plain = GetProcAddress(Driver().Module, f.Name);
    FARPROC decorated = GetProcAddress(Driver().Module, f.Decorated);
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
  for (const DriverExport& f : DriverExports) {
    HostWord words[4] = {WithUpperGarbage(0xDEAD0001u), WithUpperGarbage(0xBEEF0002u), 0, 0};
    if (std::strcmp(f.Name, "DISPLAYDLL_Write") == 0)
      words[0] = reinterpret_cast<HostWord>(text);
    if (std::strcmp(f.Name, "DISPLAYDLL_CustomChar") == 0)
      words[1] = reinterpret_cast<HostWord>(rows);
    if (std::strcmp(f.Name, "DISPLAYDLL_Init") == 0) {
      words[2] = reinterpret_cast<HostWord>("");
      words[3] = reinterpret_cast<HostWord>(&flag);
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
  HostWord zero = WithUpperGarbage(0xFFFFFF00u); // low byte 0: 0 - 1 wraps to 255
  EXPECT_EQ(CallStdcall(index, &zero, 1).Result, 0xFFu);
  HostWord one = WithUpperGarbage(0x7F000001u);
  EXPECT_EQ(CallStdcall(index, &one, 1).Result, 8u);
  Driver().Done();
  EXPECT_EQ(CallStdcall(readKey, nullptr, 0).Result, 0xFF00u);
}

} // namespace
