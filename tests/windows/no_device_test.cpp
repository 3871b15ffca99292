// KORVANE.dll with no display, on any Windows: its export names, its identity texts, the stdcall
// stack, Init's text where no KORVANE+ was ever installed, every call while closed and after
// Done, null pointers, and Done and Init from two threads at once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "driver/exports.h"
#include "portable/keys.h"
#include "tests/bed/export_coverage.h"
#include "tests/bed/image_exports.h"
#include "tests/bed/stdcall_call.h"
#include "tests/windows/no_device.h"
#include "portable/usb_key.h"

// The DLL is loaded once, on the first call, and stays loaded for all tests in the program, so the
// driver's state carries over from one test to the next. A failed load is reported again at each
// call, but does not end the calling test: ADD_FAILURE only records.
const DriverLibrary& Driver() {
  static DriverLibrary library;
  static bool loaded = LoadDriverLibrary(library);
  if (!loaded)
    ADD_FAILURE() << "KORVANE.dll cannot be loaded from beside the test program";
  return library;
}

// Only "file not found" counts as never installed. Any other failure, such as denied access, gives
// false, so the tests that rely on the missing key are skipped instead of expecting a text that
// Init may not give.
bool NeverInstalledHere() {
  HKEY key = NULL;
  LONG status =
      RegOpenKeyExW(HKEY_LOCAL_MACHINE, KORVANE_ENUMERATION_KEY_W, 0, KEY_QUERY_VALUE, &key);
  if (status == ERROR_SUCCESS)
    RegCloseKey(key);
  return status == ERROR_FILE_NOT_FOUND;
}

namespace {

// One function as the export directory names it twice: plainly and decorated with the bytes of
// arguments that it pops ("DISPLAYDLL_Init@16").
struct ExportedFunction {
  std::string Name;
  int ArgumentBytes;
  FARPROC Decorated; // the address found by the decorated name
};

// Plain names have no '@' and are passed over, which leaves one entry per decorated name.
// "DISPLAYDLL_Init@16" becomes the name "DISPLAYDLL_Init" with 16 bytes of arguments.
std::vector<ExportedFunction> DecoratedExports(HMODULE module) {
  std::vector<ExportedFunction> functions;
  for (const ExportedName& e : ReadExports(module).Names) {
    size_t at = e.Name.find('@');
    if (at == std::string::npos)
      continue;
    functions.push_back({e.Name.substr(0, at), std::atoi(e.Name.c_str() + at + 1),
                         GetProcAddress(module, e.Name.c_str())});
  }
  return functions;
}

// The host's functions (driver/exports.h), each under both names.
const size_t FunctionCount = DriverExportCount;

// GTEST_SKIP returns from the function it stands in, so this belongs in the test body itself.
// Inside a lambda given to WithinWatchdog it would leave the lambda alone.
#define SKIP_UNLESS_NEVER_INSTALLED()                                                              \
  if (!NeverInstalledHere())                                                                       \
  GTEST_SKIP() << "a KORVANE+ was installed on this machine once"

TEST(NoDevice, BothNamesOfEveryFunctionFindTheSameFunction) {
  HMODULE module = Driver().Module;
  ASSERT_NE(module, nullptr);
  std::vector<ExportedFunction> functions = DecoratedExports(module);
  ASSERT_EQ(functions.size(), FunctionCount);
  // Two decorated names that led to one address would leave this set smaller than the list.
  std::set<FARPROC> distinct;
  for (const ExportedFunction& f : functions) {
    ASSERT_NE(f.Decorated, nullptr) << f.Name;
    EXPECT_EQ(GetProcAddress(module, f.Name.c_str()), f.Decorated) << f.Name;
    // Stdcall arguments take whole 4-byte stack words.
    EXPECT_EQ(f.ArgumentBytes % 4, 0) << f.Name;
    distinct.insert(f.Decorated);
  }
  EXPECT_EQ(distinct.size(), FunctionCount);
}

TEST(NoDevice, IdentityTextsAreTheDriversOwnAndStatic) {
  const DriverLibrary& api = Driver();
  EXPECT_STREQ(api.DriverName(), "KORVANE Driver v1");
  EXPECT_STREQ(api.Usage(), "Either nothing or the hex ID of the device to use");
  EXPECT_STREQ(api.DefaultParameters(), "");
  // On char pointers EXPECT_EQ compares addresses, not letters: each call must give the same
  // pointer, not a new copy of the text.
  EXPECT_EQ(api.DriverName(), api.DriverName());
  EXPECT_EQ(api.Usage(), api.Usage());
  EXPECT_EQ(api.DefaultParameters(), api.DefaultParameters());
}

// Each function is called by its raw address with as many words as its decorated name claims. One
// that pops another number of bytes shows up as a stack imbalance.
TEST(NoDevice, EveryFunctionPopsItsOwnArguments) {
  SKIP_UNLESS_NEVER_INSTALLED(); // so that Init fails at once
  char text[] = "";
  uint8_t rows[8] = {};
  unsigned char flag = 0x5A;
  std::vector<ExportedFunction> functions = DecoratedExports(Driver().Module);
  ASSERT_EQ(functions.size(), FunctionCount);
  for (const ExportedFunction& f : functions) {
    // Sixteen bytes are four words, the size of the array below; a larger count would make
    // CallStdcall read past its end.
    ASSERT_LE(f.ArgumentBytes, 16) << f.Name;
    // The first two words are numbers with 1 and 2 in their low bytes and garbage above. Where a
    // function takes a pointer, its word is replaced below, since garbage there could be followed.
    HostWord words[4] = {WithUpperGarbage(0xDEAD0001u), WithUpperGarbage(0xBEEF0002u), 0, 0};
    if (f.Name == "DISPLAYDLL_Write")
      words[0] = reinterpret_cast<HostWord>(text);
    if (f.Name == "DISPLAYDLL_CustomChar")
      words[1] = reinterpret_cast<HostWord>(rows);
    if (f.Name == "DISPLAYDLL_Init") {
      words[2] = reinterpret_cast<HostWord>("");
      words[3] = reinterpret_cast<HostWord>(&flag);
    }
    const void* function = reinterpret_cast<const void*>(f.Decorated);
    StdcallOutcome outcome = CallStdcall(function, words, f.ArgumentBytes / 4);
    EXPECT_EQ(outcome.StackImbalance, 0)
        << f.Name << " left the stack off by " << outcome.StackImbalance << " bytes";
    if (f.Name == "DISPLAYDLL_ReadKey") {
      EXPECT_EQ(outcome.Result, NoKey) << "closed, got 0x" << std::hex << outcome.Result;
    }
  }
  // Init alone was given this address, and the flag started as 0x5A, so zero here proves that the
  // failing Init wrote to it.
  EXPECT_EQ(flag, 0);
}

TEST(NoDevice, InitSaysThatNoKorvaneWasEverInstalled) {
  SKIP_UNLESS_NEVER_INSTALLED();
  // Good IDs and a text that is no ID must all give the same answer: the missing enumeration key
  // is reported ahead of any fault in the parameters.
  for (const char* parameters : {"", "12A", "0x4B2A", "not an ID"}) {
    unsigned char flag = 0x5A;
    const char* text = Driver().Init(0, 0, parameters, &flag);
    ASSERT_NE(text, nullptr) << parameters;
    EXPECT_STREQ(text, EnumerationMissing) << parameters;
    EXPECT_EQ(flag, 0) << parameters;
  }
  Driver().Done();
}

// Runs `body` on a thread of its own, failing the test when it does not end within 30 s.
void WithinWatchdog(const std::function<void()>& body) {
  struct Call {
    static DWORD WINAPI Run(void* body) {
      (*static_cast<const std::function<void()>*>(body))();
      return 0;
    }
  };
  HANDLE thread =
      CreateThread(NULL, 0, Call::Run, const_cast<std::function<void()>*>(&body), 0, NULL);
  ASSERT_NE(thread, nullptr);
  DWORD waited = WaitForSingleObject(thread, 30000);
  EXPECT_EQ(waited, WAIT_OBJECT_0) << "still running after 30 s";
  if (waited != WAIT_OBJECT_0)
    TerminateThread(thread, 1);
  CloseHandle(thread);
}

// One call of CallEveryFunctionClosed, with `value` for each argument. A key poll leaves what it
// got in KeyWhileClosed, for the check after the calls.
struct ClosedCall {
  // The export's name without its DISPLAYDLL_ prefix, the form that the coverage check is given.
  const char* Function;
  void (*Call)(const DriverLibrary& api, DWORD value);
};

const uint8_t ClosedRows[8] = {0x1F, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1F};
// A global, because lambdas kept as plain function pointers cannot capture anything to hand a
// result back through.
DWORD KeyWhileClosed;

const ClosedCall ClosedCalls[] = {
    {"Write",
     [](const DriverLibrary& api, DWORD) {
       // An array and not a literal, since Write takes a writable buffer and may change bytes in
       // it.
       char text[] = "Hello";
       api.Write(text);
     }},
    {"SetPosition", [](const DriverLibrary& api, DWORD value) { api.SetPosition(value, value); }},
    {"SetBrightness", [](const DriverLibrary& api, DWORD value) { api.SetBrightness(value); }},
    {"SetContrast", [](const DriverLibrary& api, DWORD value) { api.SetContrast(value); }},
    {"SetBacklight", [](const DriverLibrary& api, DWORD value) { api.SetBacklight(value); }},
    {"CustomChar",
     [](const DriverLibrary& api, DWORD value) { api.CustomChar(value, ClosedRows); }},
    {"SetGPO", [](const DriverLibrary& api, DWORD value) { api.SetGPO(value, value); }},
    {"SetFan", [](const DriverLibrary& api, DWORD value) { api.SetFan(value, value); }},
    {"ReadKey", [](const DriverLibrary& api, DWORD) { KeyWhileClosed = api.ReadKey(); }},
};

// The functions that ClosedCalls leaves out, and why.
const std::vector<NotHere> NotCalledClosed = {
    {"DriverName", "needs no port: IdentityTextsAreTheDriversOwnAndStatic"},
    {"Usage", "needs no port: IdentityTextsAreTheDriversOwnAndStatic"},
    {"DefaultParameters", "needs no port: IdentityTextsAreTheDriversOwnAndStatic"},
    {"CustomCharIndex", "needs no port: a number to a text code"},
    {"Init", "called between the phases, each time failing"},
    {"Done", "called between the phases, twice in a row"},
};

// An empty fault text means full coverage. A function added to the driver needs a row in
// ClosedCalls or a reason in NotCalledClosed.
TEST(NoDevice, EveryFunctionIsCalledClosedOrSaysWhyNot) {
  std::string fault =
      ExportCoverageFault("the closed calls of no_device_test.cpp",
                          RowNames(ClosedCalls, &ClosedCall::Function), NotCalledClosed);
  EXPECT_TRUE(fault.empty()) << fault;
}

// Every function that needs an open port, with arguments in and out of range: each returns at
// once, and a key poll finds no key.
void CallEveryFunctionClosed(const char* phase) {
  const DriverLibrary& api = Driver();
  // 255 is the largest value of a byte; 256 is the first beyond it, and its low byte is 0 again.
  for (DWORD value : {0u, 1u, 2u, 255u, 256u, 0xFFFFFFFFu}) {
    // Set anew for each value to something other than NoKey, so that neither a poll that did not
    // run nor the result of the round before can pass the check.
    KeyWhileClosed = 0x5A5A;
    for (const ClosedCall& c : ClosedCalls)
      c.Call(api, value);
    EXPECT_EQ(KeyWhileClosed, NoKey) << "DISPLAYDLL_ReadKey " << phase << ", value " << value;
  }
}

TEST(NoDevice, EveryCallReturnsWhileClosedAndAfterDone) {
  SKIP_UNLESS_NEVER_INSTALLED();
  WithinWatchdog([] {
    // Done comes first because the loaded driver is shared: whatever an earlier test left, the
    // calls below start from closed.
    Driver().Done();
    CallEveryFunctionClosed("closed");
    unsigned char flag = 0x5A;
    EXPECT_STREQ(Driver().Init(0, 0, "", &flag), EnumerationMissing);
    EXPECT_EQ(flag, 0);
    CallEveryFunctionClosed("after a failed Init");
    Driver().Done();
    // The second Done finds nothing left to close and must still return.
    Driver().Done();
    CallEveryFunctionClosed("after Done");
    // The driver still starts as before.
    flag = 0x5A;
    EXPECT_STREQ(Driver().Init(0, 0, "", &flag), EnumerationMissing);
    EXPECT_EQ(flag, 0);
    Driver().Done();
  });
}

TEST(NoDevice, NullPointersAreNeverFollowed) {
  SKIP_UNLESS_NEVER_INSTALLED();
  WithinWatchdog([] {
    const DriverLibrary& api = Driver();
    api.Write(nullptr);
    api.CustomChar(1, nullptr);
    unsigned char flag = 0x5A;
    EXPECT_STREQ(api.Init(0, 0, nullptr, &flag), EnumerationMissing); // as an empty text
    EXPECT_EQ(flag, 0);
    // With no flag to write to, Init must still return its text.
    EXPECT_STREQ(api.Init(0, 0, "", nullptr), EnumerationMissing);
    EXPECT_STREQ(api.Init(0, 0, nullptr, nullptr), EnumerationMissing);
    api.Done();
    // After all the null pointers the driver still answers, and as a closed one.
    EXPECT_EQ(api.ReadKey(), NoKey);
  });
}

// One thread starts the driver again and again while another closes it: every Init gives the
// same text, and both end.
TEST(NoDevice, DoneAndInitOnTwoThreads) {
  SKIP_UNLESS_NEVER_INSTALLED();
  const int Rounds = 300;
  struct Shared {
    // Only the Init thread adds to these counters, and the test reads them after its wait for both
    // threads. They are counted, not checked on the spot, so a fault gives one failure with a
    // total instead of up to 300.
    LONG WrongTexts;
    LONG FlagsSet;
  } shared = {0, 0};
  struct Threads {
    static DWORD WINAPI Init(void* context) {
      Shared* s = static_cast<Shared*>(context);
      for (int i = 0; i < Rounds; ++i) {
        // Reset in each round, so that an Init that leaves the flag alone is counted too.
        unsigned char flag = 0x5A;
        const char* text = Driver().Init(0, 0, "", &flag);
        if (!text || std::strcmp(text, EnumerationMissing) != 0)
          InterlockedIncrement(&s->WrongTexts);
        if (flag != 0)
          InterlockedIncrement(&s->FlagsSet);
      }
      return 0;
    }
    static DWORD WINAPI Done(void*) {
      for (int i = 0; i < Rounds; ++i) {
        Driver().Done();
        // The cast is harmless here: Write changes only 0x08 bytes, and this text has none. The
        // call lets a write, too, fall in the middle of the other thread's Init.
        Driver().Write(const_cast<char*>("x"));
      }
      return 0;
    }
  };
  HANDLE threads[2] = {CreateThread(NULL, 0, Threads::Init, &shared, 0, NULL),
                       CreateThread(NULL, 0, Threads::Done, NULL, 0, NULL)};
  ASSERT_NE(threads[0], nullptr);
  ASSERT_NE(threads[1], nullptr);
  // TRUE waits for both threads, so WAIT_OBJECT_0 means that both have ended, not just the first.
  DWORD waited = WaitForMultipleObjects(2, threads, TRUE, 60000);
  EXPECT_EQ(waited, WAIT_OBJECT_0) << "the threads did not end within 60 s";
  for (HANDLE thread : threads) {
    if (waited != WAIT_OBJECT_0)
      TerminateThread(thread, 1);
    CloseHandle(thread);
  }
  EXPECT_EQ(shared.WrongTexts, 0) << "of " << Rounds << " Init calls";
  EXPECT_EQ(shared.FlagsSet, 0) << "of " << Rounds << " Init calls";
  // Either thread may have finished last, so the driver is closed once more for the tests that
  // follow.
  Driver().Done();
}

} // namespace
