// korvane-demo's list mode on the bed's registry: each installed instance named with what the
// driver's own walk makes of it.
#include <gtest/gtest.h>

#include "tests/bed/bed_client.h"

namespace {

const char Enumeration[] = KORVANE_ENUMERATION_KEY_HKLM;
const char SerialMap[] = "HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM";
// The map values that the tests add. Clean deletes exactly these, so a test that needs another
// device name must list it here.
const char* const MapValues[] = {"\\Device\\korvser62", "\\Device\\othersrv0",
                                 "\\Device\\korvser0"};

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
  // The service is the same as for 0001; only the map's device name, othersrv0, sets this instance
  // apart, so the verdict must come from comparing the two.
  Install("0003", "korvser", 64);
  RegistryAddText(SerialMap, MapValues[1], "COM64");

  // %ID% stands for a whole line, line end included: replaced by an empty text it leaves no blank
  // line, and with the probe it becomes the ID line of the only candidate.
  const std::string instances =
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
  // Both runs see the same registry and differ only in the ID line.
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
  // A display is plugged in on COM64 as well, so a query sent there would have shown up here.
  EXPECT_EQ(Emulator("bytes 64"), "");
}

// Each instance lacks one thing, and the listing stops at the first one missing: what would have
// been read after it appears as "(none)" or "not looked up".
TEST_F(ListMode, NamesWhereEachIncompleteInstanceFallsShort) {
  const std::string key = std::string(Enumeration) + "\\";
  RegistryAddText(key + "0001", "Service", "korvser");                   // no Device Parameters key
  // Its PortName is valid, yet the listing expects "(none)", because the missing Service ends the
  // walk before the port is read.
  RegistryAddText(key + "0002\\Device Parameters", "PortName", "COM62"); // no Service
  RegistryAddText(key + "0003", "Service", "korvser");
  // The key exists but is empty, which must give a different verdict from 0001, where the key
  // itself is missing.
  RegistryAddKey(key + "0003\\Device Parameters"); // no PortName in it
  RegistryAddText(key + "0004", "Service", "korvser");
  RegistryAddText(key + "0004\\Device Parameters", "PortName", "COMx");
  // Puts COMx in the map under the driver's own device, so that 0004 passes the map lookup and
  // fails on its port number alone.
  RegistryAddText(SerialMap, MapValues[2], "COMx");

  ProgramRun run = List(nullptr);
  // Finding no candidate is still a successful listing; the exit code changes only when the
  // enumeration key is missing, as in the next test.
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(run.Output,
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

// SetUp has already deleted the enumeration key, so there is nothing to install or remove first.
// Even with the probe asked for, the driver's text is the whole output, without the usual heading
// or count.
TEST_F(ListMode, GivesTheDriversTextWhenNothingWasEverInstalled) {
  ProgramRun run = List("--probe");
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(run.Output, "The KORVANE+ enumeration does not exist, are there any KORVANE+ "
                        "devices installed?\n");
}

} // namespace
