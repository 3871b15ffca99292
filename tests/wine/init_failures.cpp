#include "tests/wine/init_failures.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/wine/failure_texts.h"

namespace {

using namespace failure_texts;

const Bytes IdQuery = {0xFE, 0x35};
const Bytes Nothing;

std::wstring DeviceName(const std::wstring& service, int com) {
  return L"\\Device\\" + service + std::to_wstring(com);
}

std::wstring InstanceKeyPath() {
  return std::wstring(EnumerationKeyPath) + L"\\0001";
}

void InstallUnplugged() {
  PlugDisplay(FailureCom);
  InstallInstance(L"0001", TestService, ComName(FailureCom));
}

void AttachAnswering(const std::string& answer) {
  AttachDisplay(L"0001", FailureCom, answer);
}

void Keep() {}

} // namespace

const std::vector<InitFailure>& InitFailures() {
  static const std::vector<InitFailure> failures = {
      {"no enumeration key", Keep, "", EnumerationMissing, Nothing, false, Keep},
      {"enumeration key access denied", [] { DenyAccess(EnumerationKeyPath); }, "",
       EnumerationDenied, Nothing, false, [] { RestoreAccess(EnumerationKeyPath); }},
      {"no serial device map",
       [] {
         InstallUnplugged();
         ASSERT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, SerialMapPath), ERROR_SUCCESS);
       },
       "", SerialMapMissing, Nothing, false, Keep},
      {"serial device map access denied",
       [] {
         AttachDisplay(L"0001", FailureCom);
         DenyAccess(SerialMapPath);
       },
       "", SerialMapDenied, Nothing, false, [] { RestoreAccess(SerialMapPath); }},
      {"installed but unplugged", InstallUnplugged, "", NoPorts, Nothing, false, Keep},
      {"instance key cannot be opened",
       [] {
         AttachDisplay(L"0001", FailureCom);
         DenyAccess(InstanceKeyPath().c_str());
       },
       "", NoPorts, Nothing, false, [] { RestoreAccess(InstanceKeyPath().c_str()); }},
      {"port served by another driver, even with a matching value after it",
       [] {
         InstallUnplugged();
         // First both in creation order and in Wine's sorted order of value names.
         PublishPort(L"\\Device\\AnotherSerial7", ComName(FailureCom));
         PublishPort(DeviceName(TestService, FailureCom), ComName(FailureCom));
       },
       "", NoPorts, Nothing, false, Keep},
      {"port served by a driver whose name differs from the service only in its last letter",
       [] {
         InstallUnplugged();
         std::wstring other = TestService;
         other.back() = other.back() == L'z' ? L'y' : L'z';
         PublishPort(DeviceName(other, FailureCom), ComName(FailureCom));
       },
       "", NoPorts, Nothing, false, Keep},
      {"PortName COM0",
       [] {
         InstallInstance(L"0001", TestService, L"COM0");
         PublishPort(DeviceName(TestService, 0), L"COM0");
       },
       "", NoPorts, Nothing, false, Keep},
      {"PortName COMx",
       [] {
         InstallInstance(L"0001", TestService, L"COMx");
         PublishPort(DeviceName(TestService, 0), L"COMx");
       },
       "", NoPorts, Nothing, false, Keep},
      {"ID requested, no candidate", InstallUnplugged, "42", NoPorts, Nothing, false, Keep},
      {"ID requested, device silent", [] { AttachAnswering("silent"); }, "42", IdNotFound, IdQuery,
       true, Keep},
      {"ID requested, device has another ID", [] { AttachAnswering("id=0043"); }, "42", IdNotFound,
       IdQuery, true, Keep},
      {"ID requested, device answers one byte", [] { AttachAnswering("short=42"); }, "42",
       IdNotFound, IdQuery, true, Keep},
      {"ID above 0xFFFF never matches", [] { AttachAnswering("id=0042"); }, "10042", IdNotFound,
       IdQuery, true, Keep},
      {"ID requested, its port held by another program",
       [] {
         AttachAnswering("id=0042");
         Emulator("lock " + std::to_string(FailureCom));
       },
       "42", IdNotFound, Nothing, false, Keep},
      {"ID requested, the probe gets no answer at once",
       [] { AttachLinkedPort(L"0001", FailureNullCom, "/dev/null"); }, "42", IdNotFound, Nothing,
       false, Keep},
      {"no ID requested, the chosen port held by another program",
       [] {
         AttachDisplay(L"0001", FailureCom);
         Emulator("lock " + std::to_string(FailureCom));
       },
       "", PortBusy, Nothing, false, Keep},
  };
  return failures;
}
