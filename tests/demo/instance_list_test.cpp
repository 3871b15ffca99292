// korvane-demo's list mode on the bed's registry: each installed instance named with what the
// driver's own walk makes of it.
#include <gtest/gtest.h>

#include "tests/bed/bed_client.h"
#include "tests/demo/guide_text.h"

namespace {

const char Enumeration[] = KORVANE_ENUMERATION_KEY_HKLM;
const char SerialMap[] = "HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM";
const char* const MapValues[] = {"\\Device\\korvser62", "\\Device\\othersrv0",
                                 "\\Device\\korvser0"};
#define KORVANE_TEXT(x) KORVANE_TEXT_OF(x)
#define KORVANE_TEXT_OF(x) #x
// The width of the demo under test and the other one, as the list names them.
const char DemoBits[] = KORVANE_TEXT(KORVANE_DEMO_BITS);
const char* const OtherBits = KORVANE_DEMO_BITS == 32 ? "64" : "32";
// The list's first line, for the KORVANE.dll of this build beside the demo, and the empty line
// after it.
const std::string BesideThisDemo =
    std::string("KORVANE.dll beside this program: for ") + DemoBits + "-bit hosts\n\n";

// Clean runs before and after each test, so that neither a run that broke off nor the test before
// it leaves an instance, a map value or a display that would show up in the next listing.
class ListMode : public ::testing::Test {
protected:
  void SetUp() override { Clean(); }
  void TearDown() override { Clean(); }
  void Clean() {
    // COM63 is not here because no display is ever plugged in on it; it occurs only as a PortName.
    for (int com : {62, 64})
      Emulator("remove " + std::to_string(com));
    RegistryDeleteKey(Enumeration);
    for (const char* value : MapValues)
      RegistryDeleteValue(SerialMap, value);
  }

  // Writes what an installed instance has in the registry: Service on its own key, PortName in the
  // subkey. The serial map is left alone, so the instance counts as unplugged until the test adds
  // a map value for its port.
  void Install(const std::string& instance, const std::string& service, int com) {
    std::string key = std::string(Enumeration) + "\\" + instance;
    RegistryAddText(key, "Service", service);
    RegistryAddText(key + "\\Device Parameters", "PortName", "COM" + std::to_string(com));
  }

  // A null `option` leaves the argument out instead of passing an empty one.
  ProgramRun List(const char* option) {
    std::vector<std::string> argv = {"wine", KORVANE_WINDOWS_BIN "/korvane-demo.exe", "list"};
    if (option)
      argv.push_back(option);
    return RunProgram(argv);
  }
};

TEST_F(ListMode, NamesThePresentTheUnpluggedAndTheOtherDriversInstance) {
  // Present: its port in the map under its own driver's device, the display answering 1234.
  Emulator("plug 62 id=1234");
  Install("0001", "korvser", 62);
  RegistryAddText(SerialMap, MapValues[0], "COM62");
  // Unplugged: installed once, its port gone from the map.
  Install("0002", "korvser", 63);
  // Its port in the map, but under another driver's device.
  Emulator("plug 64 id=5678");
  Install("0003", "korvser", 64);
  RegistryAddText(SerialMap, MapValues[1], "COM64");

  const std::string instances =
      BesideThisDemo +
      "KORVANE+ instances installed (USB " KORVANE_USB_KEY "):\n"
      "\n"
      "Instance 0001\n"
      "  Service:    korvser\n"
      "  PortName:   COM62\n"
      "  Serial map: present, as \\Device\\korvser62\n"
      "  Verdict:    candidate \\\\.\\COM62\n"
      "%ID%"
      "\n"
      "Instance 0002\n"
      "  Service:    korvser\n"
      "  PortName:   COM63\n"
      "  Serial map: not present\n"
      "  Verdict:    passed over: its port is not in the serial device map (unplugged)\n"
      "\n"
      "Instance 0003\n"
      "  Service:    korvser\n"
      "  PortName:   COM64\n"
      "  Serial map: present, as \\Device\\othersrv0\n"
      "  Verdict:    passed over: the serial device map serves its port through another "
      "driver\n"
      "\n"
      "3 instance(s), 1 candidate(s).\n"
      "With empty parameters the driver opens \\\\.\\COM62.\n";
  struct Case {
    const char* Option;
    std::string IdLine;
  } cases[] = {{nullptr, ""}, {"--probe", "  ID:         1234\n"}};
  for (const Case& c : cases) {
    ProgramRun run = List(c.Option);
    EXPECT_EQ(run.ExitCode, 0);
    std::string expected = instances;
    expected.replace(expected.find("%ID%"), 4, c.IdLine);
    EXPECT_EQ(run.Output, expected) << (c.Option ? c.Option : "without probe");
  }
  // Only the probe asks: the query went to the candidate alone.
  EXPECT_EQ(Emulator("bytes 62"), "FE35");
  EXPECT_EQ(Emulator("bytes 64"), "");
}

TEST_F(ListMode, NamesWhereEachIncompleteInstanceFallsShort) {
  const std::string key = std::string(Enumeration) + "\\";
  RegistryAddText(key + "0001", "Service", "korvser");                   // no Device Parameters key
  RegistryAddText(key + "0002\\Device Parameters", "PortName", "COM62"); // no Service
  RegistryAddText(key + "0003", "Service", "korvser");
  RegistryAddKey(key + "0003\\Device Parameters"); // no PortName in it
  RegistryAddText(key + "0004", "Service", "korvser");
  RegistryAddText(key + "0004\\Device Parameters", "PortName", "COMx");
  RegistryAddText(SerialMap, MapValues[2], "COMx");

  ProgramRun run = List(nullptr);
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(run.Output.substr(0, BesideThisDemo.size()), BesideThisDemo);
  EXPECT_EQ(run.Output.substr(BesideThisDemo.size()),
            "KORVANE+ instances installed (USB " KORVANE_USB_KEY "):\n"
            "\n"
            "Instance 0001\n"
            "  Service:    korvser\n"
            "  PortName:   (none)\n"
            "  Serial map: not looked up\n"
            "  Verdict:    passed over: it has no Device Parameters key\n"
            "\n"
            "Instance 0002\n"
            "  Service:    (none)\n"
            "  PortName:   (none)\n"
            "  Serial map: not looked up\n"
            "  Verdict:    passed over: it has no Service text\n"
            "\n"
            "Instance 0003\n"
            "  Service:    korvser\n"
            "  PortName:   (none)\n"
            "  Serial map: not looked up\n"
            "  Verdict:    passed over: it has no PortName text\n"
            "\n"
            "Instance 0004\n"
            "  Service:    korvser\n"
            "  PortName:   COMx\n"
            "  Serial map: present, as \\Device\\korvser0\n"
            "  Verdict:    passed over: its PortName holds no usable port number\n"
            "\n"
            "4 instance(s), 0 candidate(s).\n"
            "The driver finds no port: No KORVANE+ COM ports found, is the device plugged in and "
            "properly installed?\n");
}

TEST_F(ListMode, GivesTheDriversTextWhenNothingWasEverInstalled) {
  ProgramRun run = List("--probe");
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(run.Output, BesideThisDemo + "The KORVANE+ enumeration does not exist, are there any "
                                         "KORVANE+ devices installed?\n");
}

// The demo copied into a folder of its own with each kind of KORVANE.dll beside it (or none):
// the list names it first, as the demo reads it there; the demo itself, which loads the DLL, says
// what Windows' error 193 means for a DLL of the other width. The user's guide quotes the lines
// of the package's own DLL and of a DLL of the other width as the 32-bit demo prints them.
TEST_F(ListMode, NamesTheWidthOfTheDllBesideTheDemo) {
  const std::string lead = "KORVANE.dll beside this program: ";
  struct Case {
    const char* Folder;
    std::string Dll; // copied as KORVANE.dll; empty for none
    std::string Line;
  } cases[] = {
      {"built", KORVANE_WINDOWS_BIN "/KORVANE.dll", lead + "for " + DemoBits + "-bit hosts\n"},
      {"other-width",
       std::string(KORVANE_WIDTH_FIXTURE) + (KORVANE_DEMO_BITS == 32 ? "/x64" : "/x86") +
           "/KORVANE.dll",
       lead + "for " + OtherBits + "-bit hosts; this " + DemoBits +
           "-bit program cannot load it\n"
           "  Take korvane-demo.exe and KORVANE.dll from the same folder of the package.\n"},
      {"other", KORVANE_WIDTH_FIXTURE "/x86-other/OTHER.dll",
       lead + "not a KORVANE.dll: a DLL named OTHER.dll\n"},
      {"program", KORVANE_WINDOWS_BIN "/korvane-demo.exe",
       lead + "not a KORVANE.dll: a Windows program, no DLL\n"},
      {"none", "", lead + "not found\n"},
  };
  const std::string root = BedDir() + "/list-width-test";
  for (const Case& c : cases) {
    const std::string folder = root + "/" + c.Folder;
    ASSERT_EQ(RunProgram({"rm", "-rf", folder}).ExitCode, 0);
    ASSERT_EQ(RunProgram({"mkdir", "-p", folder}).ExitCode, 0);
    ASSERT_EQ(RunProgram({"cp", KORVANE_WINDOWS_BIN "/korvane-demo.exe", folder}).ExitCode, 0);
    if (!c.Dll.empty()) {
      ASSERT_EQ(RunProgram({"cp", c.Dll, folder + "/KORVANE.dll"}).ExitCode, 0);
    }
    ProgramRun run = RunProgram({"wine", folder + "/korvane-demo.exe", "list"});
    EXPECT_EQ(run.ExitCode, 1) << c.Folder; // nothing installed in the bed's registry
    EXPECT_EQ(run.Output, c.Line + "\nThe KORVANE+ enumeration does not exist, are there any "
                                   "KORVANE+ devices installed?\n")
        << c.Folder;
  }
  // The guide shows what the 32-bit demo prints.
  for (const Case& c : {cases[0], cases[1]})
    EXPECT_TRUE(KORVANE_DEMO_BITS != 32 || GuideQuotes(c.Line))
        << "the guide does not quote, as the demo prints it:\n"
        << c.Line;
  ProgramRun demo =
      RunProgram({"sh", "-c", "exec wine \"$0\" 2>&1", root + "/other-width/korvane-demo.exe"});
  EXPECT_EQ(demo.ExitCode, 2);
  EXPECT_EQ(demo.Output,
            "Cannot load KORVANE.dll (error 193, ERROR_BAD_EXE_FORMAT).\n" + cases[1].Line);
  EXPECT_TRUE(GuideQuotes("\"Cannot load KORVANE.dll (error 193, ERROR_BAD_EXE_FORMAT).\""));
}

} // namespace
