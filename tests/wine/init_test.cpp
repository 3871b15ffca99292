// DISPLAYDLL_Init against the real Wine registry and emulated displays on real COM ports.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/bed/bed_test.h"
#include "tests/wine/failure_texts.h"
#include "tests/bed/import_hook.h"
#include "tests/wine/init_failures.h"
#include "tests/bed/line_timing.h"
#include "tests/bed/trace_capture.h"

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
  return SerialDeviceName(TestService, com);
}

const Bytes Nothing;

TEST_F(Init, EachFailureGivesItsTextAndClearsTheFlag) {
  for (const InitFailure& failure : InitFailures()) {
    BED_CASE(failure.Name);
    failure.Arrange();
    StartTraceCapture();
    InitResult result = InitDriver(failure.Parameters);
    ASSERT_NE(result.Text, nullptr);
    EXPECT_STREQ(result.Text, failure.Text);
    EXPECT_EQ(result.Ok, 0);
    // The walk, each probe and the failure with its Windows error code, in order.
    EXPECT_EQ(TakeTraceLines(), TraceLines(failure.Trace));
    // The driver stays closed: nothing more reaches the display, and nothing is traced.
    WriteHello();
    EXPECT_EQ(TakeTraceLines(), std::vector<std::string>{});
    if (Emulator("present " + std::to_string(FailureCom)) == "yes") {
      EXPECT_EQ(TakeReceived(FailureCom), failure.ReceivedOnFailureCom);
    }
    failure.Restore();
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
    BED_CASE(choice.Parameters);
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

// `chars` copies of `c` with no terminator in the data.
std::wstring Filler(size_t chars, wchar_t c = L'C') {
  return std::wstring(chars, c);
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
    BED_CASE(oddity.Name);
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

// Init must open the display on COM11, and only it.
void ExpectCom11Opens() {
  InitResult result = InitDriver("");
  EXPECT_EQ(result.Text, nullptr) << result.Text;
  EXPECT_EQ(result.Ok, 1);
  char text[] = "Hello";
  Driver().Write(text);
  EXPECT_EQ(TakeReceived(11), Hello);
}

TEST_F(Init, UnterminatedTextsThatFitAreReadToTheirCount) {
  // Each text is stored with one more character than its count covers, so that a reader that
  // ignored the count would see the wrong text. The registry terminates a REG_SZ text itself
  // when the buffer has room for a whole character after the data, so the PortName leaves less
  // than that: 1023 bytes in its 1024-byte buffer, the last of them half a character. Its text
  // is the 511 whole characters; a reader that looked for the end anywhere but right after them
  // finds none in the buffer, or the half character in it.
  PlugDisplay(11);
  const std::wstring port = L"COM11" + Filler(506, L'X'); // ParsePortNumber reads 11 from it
  SetInstanceValue(L"", L"Service", REG_SZ, L"korvserX", 14);
  SetInstanceValue(L"\\Device Parameters", L"PortName", REG_SZ, (port + L"XX").c_str(), 1023);
  PublishPort(DeviceName(11), port);
  ExpectCom11Opens();
  ResetBed();

  PlugDisplay(11);
  SetInstanceValue(L"", L"Service", REG_SZ, L"korvserX", 14);
  SetInstanceValue(L"\\Device Parameters", L"PortName", REG_SZ, L"COM11X", 10);
  PublishPort(DeviceName(11), L"COM11");
  SetRawValue(SerialMapPath, DeviceName(11).c_str(), REG_SZ, L"COM11X", 10);
  ExpectCom11Opens();
}

// `text`, its terminator, then 'X' up to `bytes` bytes in all, and one 'X' beyond them that
// is not stored (so that Wine stores the count as given).
std::wstring PaddedText(const std::wstring& text, size_t bytes) {
  std::wstring data = text + L'\0';
  data.resize(bytes / sizeof(wchar_t) + 1, L'X');
  return data;
}

void SetPaddedValue(const std::wstring& keyPath, const wchar_t* name, const std::wstring& text,
                    DWORD bytes) {
  SetRawValue(keyPath, name, REG_SZ, PaddedText(text, bytes).c_str(), bytes);
}

TEST_F(Init, TextsLongerInBytesThanTheirBufferHasCharactersAreReadWhole) {
  // Each value is terminated early and padded to a size between the character count and the
  // byte count of its buffer (Service and the map's data 2048 bytes, PortName 1024), so that a
  // query given the buffer's size in characters would find it too long.
  PlugDisplay(11);
  const std::wstring instance = std::wstring(EnumerationKeyPath) + L"\\0001";
  SetPaddedValue(instance, L"Service", TestService, 1500);
  SetPaddedValue(instance + L"\\Device Parameters", L"PortName", L"COM11", 800);
  PublishPort(DeviceName(11), L"COM11"); // so that the reset removes it
  SetPaddedValue(SerialMapPath, DeviceName(11).c_str(), L"COM11", 1500);
  ExpectCom11Opens();
}

// Records the line settings and the timeouts of every port that the driver configures, and
// sets them as asked.
std::vector<DCB> LineSettings;
std::vector<COMMTIMEOUTS> Timeouts;
BOOL(WINAPI* RealSetCommState)(HANDLE, LPDCB) = nullptr;
BOOL(WINAPI* RealSetCommTimeouts)(HANDLE, LPCOMMTIMEOUTS) = nullptr;

BOOL WINAPI RecordSetCommState(HANDLE port, LPDCB dcb) {
  LineSettings.push_back(*dcb);
  return RealSetCommState(port, dcb);
}

BOOL WINAPI RecordSetCommTimeouts(HANDLE port, LPCOMMTIMEOUTS timeouts) {
  Timeouts.push_back(*timeouts);
  return RealSetCommTimeouts(port, timeouts);
}

template <typename Function> Function Redirect(const char* name, Function replacement) {
  return reinterpret_cast<Function>(const_cast<void*>(RedirectImport(
      Driver().Module, "KERNEL32.dll", name, reinterpret_cast<const void*>(replacement))));
}

// Watches the driver's SetCommState and SetCommTimeouts for as long as it lives.
struct PortSettingsSpy {
  PortSettingsSpy() {
    LineSettings.clear();
    Timeouts.clear();
    RealSetCommState = Redirect("SetCommState", RecordSetCommState);
    RealSetCommTimeouts = Redirect("SetCommTimeouts", RecordSetCommTimeouts);
  }
  ~PortSettingsSpy() {
    if (RealSetCommState)
      Redirect("SetCommState", RealSetCommState);
    if (RealSetCommTimeouts)
      Redirect("SetCommTimeouts", RealSetCommTimeouts);
  }
};

TEST_F(Init, EveryPortItOpensRunsAt9600Baud8N1WithTheLinesTimeouts) {
  AttachDisplay(L"0001", 11, "id=0042");
  PortSettingsSpy spy;
  ASSERT_NE(RealSetCommState, nullptr) << "the driver imports SetCommState";
  ASSERT_NE(RealSetCommTimeouts, nullptr) << "the driver imports SetCommTimeouts";
  struct Open {
    const char* Parameters;
    size_t Ports; // with an ID too, the probe's port is the one that stays open
  } opens[] = {{"", 1}, {"42", 1}};
  for (const Open& open : opens) {
    BED_CASE(open.Parameters);
    LineSettings.clear();
    Timeouts.clear();
    ExpectInitSucceeds(open.Parameters);
    // As the tty has it: the emulated line starts at 38400 baud and 2 stop bits.
    EXPECT_EQ(Emulator("line 11"), "9600 8N1");
    Driver().Done();
    ASSERT_EQ(LineSettings.size(), open.Ports);
    for (const DCB& dcb : LineSettings) {
      EXPECT_EQ(dcb.BaudRate, static_cast<DWORD>(CBR_9600));
      EXPECT_EQ(dcb.ByteSize, 8);
      EXPECT_EQ(dcb.Parity, NOPARITY);
      EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
    }
    // All five, as tests/bed/line_timing.h states them; no interval timeout.
    ASSERT_EQ(Timeouts.size(), open.Ports);
    for (const COMMTIMEOUTS& t : Timeouts) {
      EXPECT_EQ(t.ReadIntervalTimeout, 0u);
      EXPECT_EQ(t.ReadTotalTimeoutMultiplier, ReadPerByteMs);
      EXPECT_EQ(t.ReadTotalTimeoutConstant, ReadConstantMs);
      EXPECT_EQ(t.WriteTotalTimeoutMultiplier, WritePerByteMs);
      EXPECT_EQ(t.WriteTotalTimeoutConstant, WriteConstantMs);
    }
  }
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
