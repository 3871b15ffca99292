// The package as a Windows user gets it, packed from the files just built: <name>.zip unpacked
// into an empty folder holds exactly the shipped files, its texts have Windows line ends, and the
// unpacked korvane-demo.exe lists and drives an emulated display with the unpacked DLL, run
// from there in the test bed (the same session as scripts/demo.sh).
#include <gtest/gtest.h>

#include <dirent.h>

#include <set>
#include <string>

#include "tests/bed/bed_client.h"

namespace {

const int PackageCom = 65;

std::set<std::string> FilesIn(const std::string& folder) {
  std::set<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..")
        names.insert(name);
    }
    closedir(dir);
  }
  return names;
}

// Every line of `text` ends in CR LF, and there is at least one.
bool HasWindowsLineEnds(const std::string& text) {
  size_t lines = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      if (i == 0 || text[i - 1] != '\r')
        return false;
      ++lines;
    }
  }
  return lines > 0 && text.back() == '\n';
}

class Package : public ::testing::Test {
protected:
  void SetUp() override {
    RemoveDemoSession(PackageCom);
    Unpacked = BedDir() + "/package-test";
    ASSERT_EQ(RunProgram({"rm", "-rf", Unpacked}).ExitCode, 0);
    ASSERT_EQ(RunProgram({"mkdir", Unpacked}).ExitCode, 0);
  }
  void TearDown() override { RemoveDemoSession(PackageCom); }
  std::string Unpacked;
};

TEST_F(Package, UnpackedIntoAnEmptyFolderItsDemoRunsTheDisplay) {
  const std::string zip = KORVANE_PACKAGE_ZIP;
  ASSERT_FALSE(ReadFile(zip).empty()) << zip << " is missing: the build makes it";
  ASSERT_EQ(
      RunProgram({KORVANE_CMAKE, "-E", "chdir", Unpacked, KORVANE_CMAKE, "-E", "tar", "xf", zip})
          .ExitCode,
      0);
  EXPECT_EQ(FilesIn(Unpacked), std::set<std::string>{KORVANE_PACKAGE_NAME});
  const std::string folder = Unpacked + "/" KORVANE_PACKAGE_NAME;
  EXPECT_EQ(FilesIn(folder), (std::set<std::string>{"CHANGELOG.txt", "KORVANE.dll", "LICENSE.txt",
                                                    "README.txt", "korvane-demo.exe"}));
  for (const char* text : {"README.txt", "LICENSE.txt", "CHANGELOG.txt"})
    EXPECT_TRUE(HasWindowsLineEnds(ReadFile(folder + "/" + text))) << text;

  ProgramRun run = RunProgram({"bash", KORVANE_SOURCE_DIR "/scripts/demo-session.sh", BedDir(),
                               folder, Unpacked + "/session", std::to_string(PackageCom)});
  ASSERT_EQ(run.ExitCode, 0) << run.Output;
  for (const char* line :
       {"  Verdict:    candidate \\\\.\\COM65\n", "  ID:         4B2A\n",
        "Driver name:        KORVANE Driver v1\n", "DISPLAYDLL_Init(\"\") succeeded\n",
        "5 key(s) pressed\n", "Demo done\n"})
    EXPECT_NE(run.Output.find(line), std::string::npos) << "missing: " << line << run.Output;
  std::string screen = ReadFile(Unpacked + "/session/display.txt");
  EXPECT_NE(screen.find("|KORVANE+ demo       |\n"), std::string::npos) << screen;
  EXPECT_NE(screen.find("|Keys: UDLR?         |\n"), std::string::npos) << screen;
}

} // namespace
