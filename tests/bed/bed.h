// The test bed as a Windows program sees it: the emulated displays (driven over the
// emulator's control line), the real Wine registry, and KORVANE.dll loaded as a host loads it.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tools/driver_library.h"

using Bytes = std::vector<uint8_t>;

// ---- trouble ----

// The helpers below report a failed emulator command or registry call here. By default the
// report goes to stderr; the tests make each one a test failure (see bed_test.h).
using BedTroubleHandler = void (*)(const std::string& what);
void SetBedTroubleHandler(BedTroubleHandler handler);
// Whether any helper has reported trouble.
bool BedHadTrouble();

// ---- the emulator ----

// Sends one control command and returns the reply after "ok" (an "error" reply is reported
// as trouble and gives an empty string).
std::string Emulator(const std::string& command);

// Plugs an emulated display in as COM`com`; `answer` as the emulator takes it ("id=0042",
// "silent", "short=2A").
void PlugDisplay(int com, const std::string& answer = "silent");
// Removes the display and its COM link.
void RemoveDisplay(int com);
// Everything that COM`com` received since the last call (or since it was plugged).
Bytes TakeReceived(int com);
// Queues `bytes` from the display towards the driver.
void SendFromDisplay(int com, const Bytes& bytes);

// A file below the test bed folder, as a Unix path and as the Windows path of the same file.
std::string BedUnixPath(const std::string& name);
std::wstring BedWindowsPath(const std::string& name);

// ---- the registry ----

extern const wchar_t TestService[]; // the display's serial driver in these tests

// The serial device map's name of port `n` of the serial driver `service`: \Device\<service><n>.
std::wstring SerialDeviceName(const std::wstring& service, int n);
extern const wchar_t EnumerationKeyPath[];
extern const wchar_t SerialMapPath[];

// Installs instance `instance` under the enumeration key with REG_SZ Service and PortName.
void InstallInstance(const std::wstring& instance, const std::wstring& service,
                     const std::wstring& portName);
// Creates the key HKLM\`keyPath` and every key above it that is missing.
void CreateRegistryKey(const std::wstring& keyPath);
// Writes a value under HKLM\`keyPath` as the raw bytes given (creating the key).
void SetRawValue(const std::wstring& keyPath, const wchar_t* name, DWORD type, const void* data,
                 DWORD bytes);
// Publishes COM`com` in the serial device map as served by `\Device\<service><index>`.
void PublishPort(const std::wstring& deviceName, const std::wstring& portName);
// Takes the value `deviceName` out of the serial device map, as Windows does on an unplug.
void UnpublishPort(const std::wstring& deviceName);
// The enumeration key and every map value the tests added are removed; the map key exists.
void ResetRegistry();

// Gives the key HKLM\`path` (creating it) an empty DACL, so that nobody may open it; and
// lets everyone in again, as the key's owner may.
void DenyAccess(const wchar_t* path);
void RestoreAccess(const wchar_t* path);

// An installed, present display on COM`com`: instance, map entry and emulated device.
void AttachDisplay(const std::wstring& instance, int com, const std::string& answer = "silent");
// The same, but the COM link leads to `target` (such as /dev/null) rather than to a display.
void AttachLinkedPort(const std::wstring& instance, int com, const std::string& target);

// Closes the driver, removes the tests' registry entries and every display and COM link that
// the tests plugged in.
void ResetBed();

std::wstring ComName(int com);

// ---- the driver ----

// KORVANE.dll loaded by name, its functions found by their plain names.
const DriverLibrary& Driver();
// Makes Driver() load `file`, a copy of the driver built for a test, in place of KORVANE.dll;
// called before the first Driver().
void UseDriverFile(const wchar_t* file);

struct InitResult {
  const char* Text; // null on success
  unsigned char Ok;
};
// Calls DISPLAYDLL_Init with `parameters`, the flag byte filled with 0x5A beforehand so that a
// flag the call never wrote shows.
InitResult InitDriver(const char* parameters);
