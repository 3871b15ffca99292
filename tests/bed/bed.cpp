#include <winsock2.h>

#include "tests/bed/bed.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include "portable/usb_key.h"

const wchar_t TestService[] = L"korvser";
const wchar_t EnumerationKeyPath[] = KORVANE_ENUMERATION_KEY_W;
const wchar_t SerialMapPath[] = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";

namespace {

BedTroubleHandler TroubleHandler = nullptr;
bool HadTrouble = false;

void Trouble(const std::string& what) {
  // Set before the handler runs and never cleared, so one report marks the whole run.
  HadTrouble = true;
  if (TroubleHandler)
    TroubleHandler(what);
  else
    std::fprintf(stderr, "test bed: %s\n", what.c_str());
}

std::string BedDir() {
  const char* dir = std::getenv("KORVANE_BED");
  if (!dir) {
    std::fprintf(stderr, "KORVANE_BED is not set: run the Windows tests through ctest\n");
    std::exit(2);
  }
  return dir;
}

// Connects on first use and keeps that socket for the rest of the process. A control.port file
// that is missing or holds no number leaves port 0, which is treated like a failed connection.
SOCKET ControlSocket() {
  static SOCKET control = INVALID_SOCKET;
  if (control != INVALID_SOCKET)
    return control;
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
  int port = 0;
  std::ifstream(BedWindowsPath("control.port").c_str()) >> port;
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<u_short>(port));
  if (port == 0 || connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    std::fprintf(stderr, "cannot reach the emulator's control line (port %d)\n", port);
    std::exit(2);
  }
  control = s;
  return control;
}

// Turns each char into one wide character without decoding, so the text has to be ASCII.
std::wstring Widen(const std::string& text) {
  return std::wstring(text.begin(), text.end());
}

// COM numbers that have a display or a link of the tests' making.
std::set<int>& PluggedComs() {
  static std::set<int> coms;
  return coms;
}

// Keeps PluggedComs up to date with what a control command does.
void TrackPlug(const std::string& command) {
  // Of "plug 7 silent" only the verb and the 7 are read.
  std::istringstream words(command);
  std::string verb;
  int com = 0;
  words >> verb >> com;
  if (verb == "plug" || verb == "linkto")
    PluggedComs().insert(com);
  else if (verb == "remove")
    PluggedComs().erase(com);
}

// Map values the tests published, so that ResetRegistry removes them and only them.
std::vector<std::wstring>& PublishedNames() {
  static std::vector<std::wstring> names;
  return names;
}

void DeleteTree(HKEY root, const wchar_t* path) {
  LONG result = RegDeleteTreeW(root, path);
  // A tree that is already gone counts as deleted.
  if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND)
    Trouble("cannot delete a registry tree: error " + std::to_string(result));
}

// Gives `key` the DACL of `descriptor`, and closes it.
void SetKeySecurity(HKEY key, SECURITY_DESCRIPTOR* descriptor) {
  LONG result = RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, descriptor);
  if (result != ERROR_SUCCESS)
    Trouble("cannot set a registry key's access: error " + std::to_string(result));
  // Closed after a failure too, because the caller has handed the key over.
  RegCloseKey(key);
}

// The keys of a display are written as Windows writes them: by 64-bit Windows itself in its
// 64-bit view, which a 32-bit program under WOW64 reaches with KEY_WOW64_64KEY (32-bit Windows
// and 64-bit programs ignore the flag). The driver under WOW64 reads them through its own view,
// which for SYSTEM and HARDWARE is the same, and would miss a key of a redirected one.
HKEY CreateKey(const std::wstring& path) {
  HKEY key = NULL;
  LONG result = RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, NULL, 0,
                                KEY_ALL_ACCESS | KEY_WOW64_64KEY, NULL, &key, NULL);
  if (result != ERROR_SUCCESS)
    Trouble("cannot create a registry key: error " + std::to_string(result));
  return key;
}

} // namespace

void SetBedTroubleHandler(BedTroubleHandler handler) {
  TroubleHandler = handler;
}

bool BedHadTrouble() {
  return HadTrouble;
}

std::string Emulator(const std::string& command) {
  SOCKET s = ControlSocket();
  std::string line = command + "\n";
  send(s, line.data(), static_cast<int>(line.size()), 0);
  std::string reply;
  char c;
  // Reading one character at a time stops exactly at the newline. A connection that closes early
  // ends the loop as well, and an empty reply then fails the "ok" test.
  while (recv(s, &c, 1, 0) == 1 && c != '\n')
    reply += c;
  if (reply.compare(0, 2, "ok") != 0) {
    Trouble("emulator: " + command + " -> " + reply);
    return "";
  }
  // Only accepted commands are tracked, so ResetBed does not try to remove a port whose plug was
  // refused.
  TrackPlug(command);
  // "ok 1B40" gives "1B40", and a bare "ok" gives an empty string.
  return reply.size() > 3 ? reply.substr(3) : "";
}

void PlugDisplay(int com, const std::string& answer) {
  Emulator("plug " + std::to_string(com) + " " + answer);
}

void RemoveDisplay(int com) {
  Emulator("remove " + std::to_string(com));
}

Bytes TakeReceived(int com) {
  std::string hex = Emulator("bytes " + std::to_string(com));
  Emulator("clear " + std::to_string(com));
  Bytes bytes;
  // Two digits make one byte, so "1B40" becomes 0x1B, 0x40. Testing i + 1 keeps an empty reply
  // from yielding bytes and drops an odd last digit.
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

void SendFromDisplay(int com, const Bytes& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string hex;
  for (uint8_t b : bytes) {
    // High digit first, the order in which TakeReceived reads them: 0x4F is sent as "4F".
    hex += digits[b >> 4];
    hex += digits[b & 0xF];
  }
  Emulator("send " + std::to_string(com) + " " + hex);
}

std::string BedUnixPath(const std::string& name) {
  return BedDir() + "/" + name;
}

// With the bed in /tmp/bed, "control.port" becomes Z:\tmp\bed\control.port.
std::wstring BedWindowsPath(const std::string& name) {
  // Wine's Z: drive is the Unix root.
  std::wstring path = L"Z:" + Widen(BedUnixPath(name));
  for (wchar_t& c : path) {
    if (c == L'/')
      c = L'\\';
  }
  return path;
}

std::wstring ComName(int com) {
  return L"COM" + std::to_wstring(com);
}

void CreateRegistryKey(const std::wstring& keyPath) {
  RegCloseKey(CreateKey(keyPath));
}

void InstallInstance(const std::wstring& instance, const std::wstring& service,
                     const std::wstring& portName) {
  std::wstring path = std::wstring(EnumerationKeyPath) + L"\\" + instance;
  // The registry counts bytes and the terminator belongs to the text: "korvser" is 8 characters
  // with it, 16 bytes in Windows' two-byte wchar_t.
  SetRawValue(path, L"Service", REG_SZ, service.c_str(),
              static_cast<DWORD>((service.size() + 1) * sizeof(wchar_t)));
  SetRawValue(path + L"\\Device Parameters", L"PortName", REG_SZ, portName.c_str(),
              static_cast<DWORD>((portName.size() + 1) * sizeof(wchar_t)));
}

void SetRawValue(const std::wstring& keyPath, const wchar_t* name, DWORD type, const void* data,
                 DWORD bytes) {
  HKEY key = CreateKey(keyPath);
  LONG result = RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), bytes);
  if (result != ERROR_SUCCESS)
    Trouble("cannot set a registry value: error " + std::to_string(result));
  RegCloseKey(key);
}

void PublishPort(const std::wstring& deviceName, const std::wstring& portName) {
  // Relies on the map key being there, as ResetRegistry leaves it: CreateKey would not ask for a
  // volatile one.
  SetRawValue(SerialMapPath, deviceName.c_str(), REG_SZ, portName.c_str(),
              static_cast<DWORD>((portName.size() + 1) * sizeof(wchar_t)));
  // Noted even if the write failed, which does no harm, as ResetRegistry ignores the result of
  // each deletion.
  PublishedNames().push_back(deviceName);
}

void UnpublishPort(const std::wstring& deviceName) {
  HKEY map = NULL;
  LONG result =
      RegOpenKeyExW(HKEY_LOCAL_MACHINE, SerialMapPath, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, &map);
  if (result == ERROR_SUCCESS)
    result = RegDeleteValueW(map, deviceName.c_str());
  if (map)
    RegCloseKey(map);
  if (result != ERROR_SUCCESS)
    Trouble("cannot take a port out of the serial device map: error " + std::to_string(result));
}

void ResetRegistry() {
  DeleteTree(HKEY_LOCAL_MACHINE, EnumerationKeyPath);
  HKEY map = NULL;
  // The map is volatile, as on Windows: a test that removed it gets it back the same way.
  RegCreateKeyExW(HKEY_LOCAL_MACHINE, SerialMapPath, 0, NULL, REG_OPTION_VOLATILE,
                  KEY_ALL_ACCESS | KEY_WOW64_64KEY, NULL, &map, NULL);
  for (const std::wstring& name : PublishedNames())
    RegDeleteValueW(map, name.c_str());
  PublishedNames().clear();
  RegCloseKey(map);
}

void DenyAccess(const wchar_t* path) {
  HKEY key = CreateKey(path);
  // An ACL with no entries, its size being the bare header, grants nothing to anyone. The first
  // TRUE below says that a DACL is present; without it the key would be open to all.
  ACL acl;
  InitializeAcl(&acl, sizeof acl, ACL_REVISION);
  SECURITY_DESCRIPTOR descriptor;
  InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
  SetSecurityDescriptorDacl(&descriptor, TRUE, &acl, FALSE);
  SetKeySecurity(key, &descriptor);
}

void RestoreAccess(const wchar_t* path) {
  HKEY key = NULL;
  // Asks for WRITE_DAC alone, which the owner keeps even under an empty DACL; full access, as
  // CreateKey requests it, would be refused.
  LONG result = RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, WRITE_DAC, &key);
  if (result != ERROR_SUCCESS) {
    Trouble("cannot open a registry key to restore its access: error " + std::to_string(result));
    return;
  }
  SECURITY_DESCRIPTOR descriptor;
  InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
  SetSecurityDescriptorDacl(&descriptor, TRUE, NULL, FALSE); // a null DACL allows everyone
  SetKeySecurity(key, &descriptor);
}

std::wstring SerialDeviceName(const std::wstring& service, int n) {
  return L"\\Device\\" + service + std::to_wstring(n);
}

// For port 4 this stores PortName "COM4" in the instance and maps \Device\korvser4 to COM4, so
// both places name the same port.
void AttachDisplay(const std::wstring& instance, int com, const std::string& answer) {
  PlugDisplay(com, answer);
  InstallInstance(instance, TestService, ComName(com));
  PublishPort(SerialDeviceName(TestService, com), ComName(com));
}

void AttachLinkedPort(const std::wstring& instance, int com, const std::string& target) {
  // Emulator tracks "linkto" as it does "plug", so ResetBed removes this port too.
  Emulator("linkto " + std::to_string(com) + " " + target);
  InstallInstance(instance, TestService, ComName(com));
  PublishPort(SerialDeviceName(TestService, com), ComName(com));
}

void ResetBed() {
  // The driver lets go before its ports and keys disappear. This call also loads the library if
  // nothing has yet, so UseDriverFile has to come before the first reset, the one in BedTest's
  // SetUp included.
  Driver().Done();
  ResetRegistry();
  // A copy, because each accepted "remove" erases its number from PluggedComs and would invalidate
  // the iterator of a loop over the set itself.
  const std::set<int> coms = PluggedComs();
  for (int com : coms)
    RemoveDisplay(com);
}

namespace {
const wchar_t* DriverFile = L"KORVANE.dll";
}

void UseDriverFile(const wchar_t* file) {
  // Keeps the pointer, not the text, so the string has to live until Driver() loads the file.
  DriverFile = file;
}

const DriverLibrary& Driver() {
  static DriverLibrary api = {};
  // Loads only while no module is held, and exits on failure, so callers need not check what they
  // get.
  if (!api.Module && !LoadDriverLibrary(api, DriverFile))
    std::exit(2);
  return api;
}

InitResult InitDriver(const char* parameters) {
  InitResult result = {nullptr, 0x5A};
  result.Text = Driver().Init(0x12345678, 0x9ABCDEF0, parameters, &result.Ok);
  return result;
}
