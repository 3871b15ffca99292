/*
 * Builds the table of conditions under which Init fails, one row for each. A row pairs a function
 * that brings the condition about with the parameters for Init, the failure text, the bytes
 * expected at the display, a function that undoes denied access, and the trace lines in order.
 * Calling InitFailures only builds the rows; the registry and the emulator are touched when a
 * row's functions run. Rows undo nothing but denied access themselves: instances, map values and
 * port locks outlast them, so they must be cleared before the next row.
 */
#include "tests/wine/init_failures.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/wine/failure_texts.h"

namespace {

using namespace failure_texts;

// Expected in the rows where an emulated display's port opens and is asked for its ID. When the
// port is locked the open fails first, so that row expects Nothing although an ID was requested.
const Bytes IdQuery = {0xFE, 0x35};
const Bytes Nothing;

std::wstring DeviceName(const std::wstring& service, int com) {
  return SerialDeviceName(service, com);
}

// Names the same instance 0001 that the setups install, so denying and restoring access meet the
// same key.
std::wstring InstanceKeyPath() {
  return std::wstring(EnumerationKeyPath) + L"\\0001";
}

// Installs the instance but publishes no value for its port in the serial device map, which is
// what makes it count as unplugged. Some rows add a map value of their own afterwards.
void InstallUnplugged() {
  PlugDisplay(FailureCom);
  InstallInstance(L"0001", TestService, ComName(FailureCom));
}

// The answer decides how the probe ends: "id=0043" is a whole answer with the wrong ID, "short=42"
// stops after one of two bytes. With "id=0042" and the parameter "10042", the low 16 bits agree
// (0x10042 against 0x42), so the row fails to match only if the whole number is compared.
void AttachAnswering(const std::string& answer) {
  AttachDisplay(L"0001", FailureCom, answer);
}

void NothingToDo() {}

const char AnyDisplay[] = "init parameters \"\", any display";
const char Id42[] = "init parameters \"42\", id 0x42";
// The trace texts spell out COM11 and 0001, so they hold only while FailureCom is 11 and the
// setups install instance 0001.
const char Unplugged[] =
    "candidate 0001 COM11: passed over: its port is not in the serial device map (unplugged)";
const char OtherDriver[] =
    "candidate 0001 COM11: passed over: the serial device map serves its port through another "
    "driver";
const char Candidate[] = "candidate 0001 COM11 \\\\.\\COM11: candidate";

// `error` brings its own leading comma, as in ", error 5 (ERROR_ACCESS_DENIED)"; left out, the
// line ends with the failure text.
std::string Failed(const char* text, const char* error = "") {
  return std::string("failed: ") + text + error;
}

} // namespace

// The table is built on the first call and lives until the program ends, so references to its rows
// stay valid.
const std::vector<InitFailure>& InitFailures() {
  static const std::vector<InitFailure> failures = {
      {"no enumeration key",
       NothingToDo,
       "",
       EnumerationMissing,
       Nothing,
       false,
       NothingToDo,
       {AnyDisplay, Failed(EnumerationMissing, ", error 2 (ERROR_FILE_NOT_FOUND)")}},
      {"enumeration key access denied",
       [] { DenyAccess(EnumerationKeyPath); },
       "",
       EnumerationDenied,
       Nothing,
       false,
       [] { RestoreAccess(EnumerationKeyPath); },
       {AnyDisplay, Failed(EnumerationDenied, ", error 5 (ERROR_ACCESS_DENIED)")}},
      {"no serial device map",
       [] {
         InstallUnplugged();
         // A failed ASSERT_EQ leaves only this lambda; the caller goes on unless it checks for a
         // fatal failure.
         ASSERT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, SerialMapPath), ERROR_SUCCESS);
       },
       "",
       SerialMapMissing,
       Nothing,
       false,
       NothingToDo,
       {AnyDisplay, Failed(SerialMapMissing, ", error 2 (ERROR_FILE_NOT_FOUND)")}},
      {"serial device map access denied",
       [] {
         // A complete display is attached first, so the denied map alone makes Init fail.
         AttachDisplay(L"0001", FailureCom);
         DenyAccess(SerialMapPath);
       },
       "",
       SerialMapDenied,
       Nothing,
       false,
       [] { RestoreAccess(SerialMapPath); },
       {AnyDisplay, Failed(SerialMapDenied, ", error 5 (ERROR_ACCESS_DENIED)")}},
      {"installed but unplugged",
       InstallUnplugged,
       "",
       NoPorts,
       Nothing,
       false,
       NothingToDo,
       {AnyDisplay, Unplugged, Failed(NoPorts)}},
      {"instance key cannot be opened",
       [] {
         AttachDisplay(L"0001", FailureCom);
         DenyAccess(InstanceKeyPath().c_str());
       },
       "",
       NoPorts,
       Nothing,
       false,
       [] { RestoreAccess(InstanceKeyPath().c_str()); },
       {AnyDisplay, "candidate 0001: passed over: its instance key cannot be opened",
        Failed(NoPorts)}},
      {"port served by another driver, even with a matching value after it",
       [] {
         InstallUnplugged();
         // First both in creation order and in Wine's sorted order of value names.
         PublishPort(L"\\Device\\AnotherSerial7", ComName(FailureCom));
         PublishPort(DeviceName(TestService, FailureCom), ComName(FailureCom));
       },
       "",
       NoPorts,
       Nothing,
       false,
       NothingToDo,
       {AnyDisplay, OtherDriver, Failed(NoPorts)}},
      {"port served by a driver whose name differs from the service only in its last letter",
       [] {
         InstallUnplugged();
         // Changes one letter and keeps the length: a final z becomes y, any other ending becomes
         // z. A comparison that stopped short of the last letter would accept this driver.
         std::wstring other = TestService;
         other.back() = other.back() == L'z' ? L'y' : L'z';
         PublishPort(DeviceName(other, FailureCom), ComName(FailureCom));
       },
       "",
       NoPorts,
       Nothing,
       false,
       NothingToDo,
       {AnyDisplay, OtherDriver, Failed(NoPorts)}},
      {"PortName COM0",
       [] {
         InstallInstance(L"0001", TestService, L"COM0");
         // The map has a value for COM0 too, so the port is refused for its number and not as
         // unplugged.
         PublishPort(DeviceName(TestService, 0), L"COM0");
       },
       "",
       NoPorts,
       Nothing,
       false,
       NothingToDo,
       {AnyDisplay, "candidate 0001 COM0: passed over: its PortName holds no usable port number",
        Failed(NoPorts)}},
      {"PortName COMx",
       [] {
         InstallInstance(L"0001", TestService, L"COMx");
         PublishPort(DeviceName(TestService, 0), L"COMx");
       },
       "",
       NoPorts,
       Nothing,
       false,
       NothingToDo,
       {AnyDisplay, "candidate 0001 COMx: passed over: its PortName holds no usable port number",
        Failed(NoPorts)}},
      {"ID requested, no candidate",
       InstallUnplugged,
       "42",
       NoPorts,
       Nothing,
       false,
       NothingToDo,
       {Id42, Unplugged, Failed(NoPorts)}},
      {"ID requested, device silent",
       [] { AttachAnswering("silent"); },
       "42",
       IdNotFound,
       IdQuery,
       true,
       NothingToDo,
       {Id42, Candidate, "probe \\\\.\\COM11: no answer (0 of 2 bytes)", Failed(IdNotFound)}},
      {"ID requested, device has another ID",
       [] { AttachAnswering("id=0043"); },
       "42",
       IdNotFound,
       IdQuery,
       true,
       NothingToDo,
       {Id42, Candidate, "probe \\\\.\\COM11: answered 0x43", Failed(IdNotFound)}},
      {"ID requested, device answers one byte",
       [] { AttachAnswering("short=42"); },
       "42",
       IdNotFound,
       IdQuery,
       true,
       NothingToDo,
       {Id42, Candidate, "probe \\\\.\\COM11: no answer (1 of 2 bytes)", Failed(IdNotFound)}},
      {"ID above 0xFFFF never matches",
       [] { AttachAnswering("id=0042"); },
       "10042",
       IdNotFound,
       IdQuery,
       true,
       NothingToDo,
       {"init parameters \"10042\", id 0x10042", Candidate, "probe \\\\.\\COM11: answered 0x42",
        Failed(IdNotFound)}},
      {"ID requested, its port held by another program",
       [] {
         AttachAnswering("id=0042");
         // With an ID, the refused open shows only in the probe's line, and the final text is
         // IdNotFound without an error.
         Emulator("lock " + std::to_string(FailureCom));
       },
       "42",
       IdNotFound,
       Nothing,
       false,
       NothingToDo,
       {Id42, Candidate, "probe \\\\.\\COM11: open failed, error 5 (ERROR_ACCESS_DENIED)",
        Failed(IdNotFound)}},
      {"ID requested, the probe gets no answer at once",
       [] { AttachLinkedPort(L"0001", FailureNullCom, "/dev/null"); },
       "42",
       IdNotFound,
       Nothing,
       false,
       NothingToDo,
       {Id42, "candidate 0001 COM19 \\\\.\\COM19: candidate",
        "probe \\\\.\\COM19: no answer (0 of 2 bytes)", Failed(IdNotFound)}},
      {"no ID requested, the only port held by another program",
       [] {
         AttachDisplay(L"0001", FailureCom);
         // Without an ID, the same lock gives PortBusy, and error 5 stands in both the candidate's
         // line and the final one.
         Emulator("lock " + std::to_string(FailureCom));
       },
       "",
       PortBusy,
       Nothing,
       false,
       NothingToDo,
       {AnyDisplay,
        "candidate 0001 COM11 \\\\.\\COM11: passed over: its port cannot be opened, error 5 "
        "(ERROR_ACCESS_DENIED)",
        Failed(PortBusy, ", error 5 (ERROR_ACCESS_DENIED)")}},
  };
  return failures;
}
