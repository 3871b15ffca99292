// DISPLAYDLL_Init against the real Wine registry and emulated displays on real COM ports.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/wine/bed_test.h"
#include "tests/wine/failure_texts.h"

namespace {

using namespace failure_texts;

const Bytes IdQuery = {0xFE, 0x35};
const Bytes Hello = {'H', 'e', 'l', 'l', 'o'};

class Init : public BedTest {
protected:
  // Init must succeed: no text, the flag set.
  static void ExpectInitSucceeds(const char* parameters) {
    InitResult result = InitDriver(parameters);
    EXPECT_EQ(result.Text, nullptr) << result.Text;
    EXPECT_EQ(result.Ok, 1);
  }

  // Writes Hello through the driver: it reaches the opened display, or nothing when closed.
  static void WriteHello() {
    char text[] = "Hello";
    Driver().Write(text);
  }
};

std::wstring DeviceName(int com) {
  return std::wstring(L"\\Device\\") + TestService + std::to_wstring(com);
}

struct FailureCase {
  const char* Name;
  std::function<void()> Arrange;
  const char* Parameters;
  const char* Expected;
  Bytes ReceivedOnCom11; // all that the display on COM11, where there is one, gets
};

const Bytes Nothing;

TEST_F(Init, EachFailureGivesItsTextAndClearsTheFlag) {
  const FailureCase cases[] = {
      {"no enumeration key", [] {}, "", EnumerationMissing, Nothing},
      {"no serial device map",
       [] {
         InstallInstance(L"0001", TestService, L"COM11");
         ASSERT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, SerialMapPath), ERROR_SUCCESS);
       },
       "", SerialMapMissing, Nothing},
      {"installed but unplugged",
       [] {
         PlugDisplay(11);
         InstallInstance(L"0001", TestService, L"COM11");
       },
       "", NoPorts, Nothing},
      {"port served by another driver, even with a matching value after it",
       [] {
         PlugDisplay(11);
         InstallInstance(L"0001", TestService, L"COM11");
         // First both in creation order and in Wine's sorted order of value names.
         PublishPort(L"\\Device\\AnotherSerial7", L"COM11");
         PublishPort(DeviceName(11), L"COM11");
       },
       "", NoPorts, Nothing},
      {"PortName COM0",
       [] {
         InstallInstance(L"0001", TestService, L"COM0");
         PublishPort(DeviceName(0), L"COM0");
       },
       "", NoPorts, Nothing},
      {"PortName COMx",
       [] {
         InstallInstance(L"0001", TestService, L"COMx");
         PublishPort(DeviceName(0), L"COMx");
       },
       "", NoPorts, Nothing},
      {"ID requested, no candidate", [] { InstallInstance(L"0001", TestService, L"COM11"); }, "42",
       NoPorts, Nothing},
      {"ID requested, device silent", [] { AttachDisplay(L"0001", 11, "silent"); }, "42",
       IdNotFound, IdQuery},
      {"ID requested, device has another ID", [] { AttachDisplay(L"0001", 11, "id=0043"); }, "42",
       IdNotFound, IdQuery},
      {"ID requested, device answers one byte", [] { AttachDisplay(L"0001", 11, "short=42"); },
       "42", IdNotFound, IdQuery},
      {"ID above 0xFFFF never matches", [] { AttachDisplay(L"0001", 11, "id=0042"); }, "10042",
       IdNotFound, IdQuery},
      {"ID requested, its port held by another program",
       [] {
         AttachDisplay(L"0001", 11, "id=0042");
         Emulator("lock 11");
       },
       "42", IdNotFound, Nothing},
      {"no ID requested, the chosen port held by another program",
       [] {
         AttachDisplay(L"0001", 11);
         Emulator("lock 11");
       },
       "", PortBusy, Nothing},
      {"enumeration key access denied", [] { DenyAccess(EnumerationKeyPath); }, "",
       EnumerationDenied, Nothing},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Arrange();
    InitResult result = InitDriver(c.Parameters);
    ASSERT_NE(result.Text, nullptr);
    EXPECT_STREQ(result.Text, c.Expected);
    EXPECT_EQ(result.Ok, 0);
    // The driver stays closed: nothing more reaches the display.
    WriteHello();
    if (Emulator("present 11") == "yes") {
      EXPECT_EQ(TakeReceived(11), c.ReceivedOnCom11);
    }
    if (std::string(c.Name) == "enumeration key access denied")
      RestoreAccess(EnumerationKeyPath);
    ResetBed();
  }
}

TEST_F(Init, WithoutAnIdTheFirstPresentInstanceIsOpenedAndNothingIsProbed) {
  PlugDisplay(11);
  InstallInstance(L"0001", TestService, L"COM11"); // installed, unplugged: not in the map
  AttachDisplay(L"0002", 12);
  AttachDisplay(L"0003", 13);
  ExpectInitSucceeds("");
  WriteHello();
  EXPECT_EQ(TakeReceived(11), Nothing);
  EXPECT_EQ(TakeReceived(12), Hello);
  EXPECT_EQ(TakeReceived(13), Nothing);
}

TEST_F(Init, AnIdPicksTheDeviceThatAnswersIt) {
  AttachDisplay(L"0001", 12, "id=0042");
  AttachDisplay(L"0002", 13, "id=012A");
  struct Choice {
    const char* Parameters;
    Bytes OnFirst, OnSecond;
  };
  Bytes queryThenHello = IdQuery;
  queryThenHello.insert(queryThenHello.end(), Hello.begin(), Hello.end());
  const Choice choices[] = {
      {"12A", IdQuery, queryThenHello},
      {"0x12a", IdQuery, queryThenHello},
      {"  +0X012A", IdQuery, queryThenHello},
      {"42", queryThenHello, Nothing},
      // Values of 0x80000000 and above mean any device: nothing is probed.
      {"FFFFFFFF", Hello, Nothing},
      {"123456789ABCDEF", Hello, Nothing},
      {"-5", Hello, Nothing},
  };
  for (const Choice& choice : choices) {
    SCOPED_TRACE(choice.Parameters);
    ExpectInitSucceeds(choice.Parameters);
    WriteHello();
    Driver().Done();
    EXPECT_EQ(TakeReceived(12), choice.OnFirst);
    EXPECT_EQ(TakeReceived(13), choice.OnSecond);
  }
}

TEST_F(Init, InitWhileOpenReopensTheSameDevice) {
  AttachDisplay(L"0001", 11);
  ASSERT_EQ(InitDriver("").Ok, 1);
  char first[] = "A";
  Driver().Write(first);
  ASSERT_EQ(InitDriver("").Ok, 1);
  char second[] = "B";
  Driver().Write(second);
  EXPECT_EQ(TakeReceived(11), (Bytes{'A', 'B'}));
  Driver().Done();
  Driver().Done();
  Driver().Write(first);
  EXPECT_EQ(TakeReceived(11), Nothing);
}

TEST_F(Init, APortWhoseSettingsFailIsStillOpenedAndUsed) {
  // A regular file behind the COM link opens, but GetCommState fails on it.
  std::wstring file = BedWindowsPath("settings-fail.bin");
  DeleteFileW(file.c_str());
  HANDLE created = CreateFileW(file.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
  ASSERT_NE(created, INVALID_HANDLE_VALUE);
  CloseHandle(created);
  AttachLinkedPort(L"0001", 14, BedUnixPath("settings-fail.bin"));

  ExpectInitSucceeds("");
  WriteHello();
  Driver().Done();

  HANDLE read =
      CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
  ASSERT_NE(read, INVALID_HANDLE_VALUE);
  char content[16] = {};
  DWORD count = 0;
  ReadFile(read, content, sizeof content, &count, NULL);
  CloseHandle(read);
  EXPECT_EQ(std::string(content, count), "Hello");
}

// A registry value that the walk must pass over without reading or writing past a buffer.
struct RegistryOddity {
  const char* Name;
  std::function<void()> Install; // installs instance 0001 on COM11 in its odd form
};

void SetInstanceValue(const wchar_t* subkey, const wchar_t* name, DWORD type, const void* data,
                      DWORD bytes) {
  SetRawValue(std::wstring(EnumerationKeyPath) + L"\\0001" + subkey, name, type, data, bytes);
}

// `chars` copies of 'C' with no terminator in the data.
std::wstring Filler(size_t chars) {
  return std::wstring(chars, L'C');
}

TEST_F(Init, OddRegistryValuesArePassedOverSafely) {
  const RegistryOddity oddities[] = {
      {"Service of the wrong type",
       [] {
         InstallInstance(L"0001", TestService, L"COM11");
         SetInstanceValue(L"", L"Service", REG_EXPAND_SZ, TestService,
                          static_cast<DWORD>((wcslen(TestService) + 1) * sizeof(wchar_t)));
       }},
      {"PortName of the wrong type",
       [] {
         InstallInstance(L"0001", TestService, L"COM11");
         SetInstanceValue(L"\\Device Parameters", L"PortName", REG_BINARY, L"COM11", 12);
       }},
      {"Service filling its 2048-byte buffer without a terminator",
       [] {
         InstallInstance(L"0001", TestService, L"COM11");
         std::wstring service = TestService + Filler(1024 - 7);
         SetInstanceValue(L"", L"Service", REG_SZ, (service + L"X").c_str(), 2048);
       }},
      {"Service longer than its buffer",
       [] {
         InstallInstance(L"0001", TestService, L"COM11");
         std::wstring service = TestService + Filler(2000);
         SetInstanceValue(L"", L"Service", REG_SZ, service.c_str(),
                          static_cast<DWORD>((service.size() + 1) * 2));
       }},
      {"PortName filling its 1024-byte buffer without a terminator",
       [] {
         InstallInstance(L"0001", TestService, L"COM11");
         std::wstring port = L"COM11" + Filler(512 - 5);
         SetInstanceValue(L"\\Device Parameters", L"PortName", REG_SZ, (port + L"X").c_str(), 1024);
       }},
      {"PortName longer than its buffer",
       [] {
         InstallInstance(L"0001", TestService, L"COM11");
         std::wstring port = L"COM11" + Filler(1000);
         SetInstanceValue(L"\\Device Parameters", L"PortName", REG_SZ, port.c_str(),
                          static_cast<DWORD>((port.size() + 1) * 2));
       }},
      {"port number of nine digits",
       [] { InstallInstance(L"0001", TestService, L"COM123456789"); }},
      {"port number far too long",
       [] { InstallInstance(L"0001", TestService, L"COM99999999999999999999"); }},
      {"no Device Parameters key",
       [] {
         InstallInstance(L"0001", TestService, L"COM11");
         RegDeleteTreeW(HKEY_LOCAL_MACHINE,
                        (std::wstring(EnumerationKeyPath) + L"\\0001\\Device Parameters").c_str());
       }},
  };
  for (const RegistryOddity& oddity : oddities) {
    SCOPED_TRACE(oddity.Name);
    // The odd instance comes first and is published as its PortName would be; the good one
    // after it must still be found.
    oddity.Install();
    PublishPort(DeviceName(11), L"COM11");
    PublishPort(DeviceName(0) + L"-long", L"COM123456789");
    PublishPort(DeviceName(0) + L"-longer", L"COM99999999999999999999");
    AttachDisplay(L"0002", 12);
    ExpectInitSucceeds("");
    WriteHello();
    EXPECT_EQ(TakeReceived(12), Hello);
    ResetBed();
  }
}

TEST_F(Init, UnterminatedTextsThatFitAreReadToTheirCount) {
  // Each text is stored with one more character than its count covers, so that a reader that
  // ignored the count would see the wrong text.
  PlugDisplay(11);
  SetInstanceValue(L"", L"Service", REG_SZ, L"korvserX", 14);
  SetInstanceValue(L"\\Device Parameters", L"PortName", REG_SZ, L"COM11X", 10);
  PublishPort(DeviceName(11), L"COM11");
  SetRawValue(SerialMapPath, DeviceName(11).c_str(), REG_SZ, L"COM11X", 10);
  ExpectInitSucceeds("");
  WriteHello();
  EXPECT_EQ(TakeReceived(11), Hello);
}

TEST_F(Init, EightDigitPortNumbersStillFormAPath) {
  // COM99999999 fits the candidate path; no such port exists, so the open fails.
  InstallInstance(L"0001", TestService, L"COM99999999");
  PublishPort(DeviceName(0), L"COM99999999");
  InitResult result = InitDriver("");
  EXPECT_STREQ(result.Text, PortBusy);
  EXPECT_EQ(result.Ok, 0);
}

} // namespace
