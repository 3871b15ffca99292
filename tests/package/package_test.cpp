// The package as a Windows user gets it, packed from the files just built: <name>.zip unpacked
// into an empty folder holds exactly the shipped files, each of its texts is its source in the
// tree with Windows line ends and the version filled in, byte for byte, and the unpacked
// korvane-demo.exe lists and drives an emulated display with the unpacked DLL, run from there in
// the test bed (the same session as scripts/demo.sh).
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

// Each text of the package and the file in the tree that it is made from.
struct PackageText {
  const char* Source;
  const char* Shipped;
};
const PackageText PackageTexts[] = {
    {"packaging/README.txt", "README.txt"},
    {"LICENSE", "LICENSE.txt"},
    {"CHANGELOG.md", "CHANGELOG.txt"},
};

// The text that the package must hold for `source`, made here without the build's own
// conversion: every "@PROJECT_VERSION@" replaced by `version`, every line end made CR LF, and
// nothing else changed.
std::string ShippedText(const std::string& source, const std::string& version) {
  const std::string placeholder = "@PROJECT_VERSION@";
  std::string text;
  for (size_t i = 0; i < source.size();) {
    if (source.compare(i, placeholder.size(), placeholder) == 0) {
      text += version;
      i += placeholder.size();
    } else {
      if (source[i] == '\n')
        text += '\r';
      text += source[i++];
    }
  }
  return text;
}

// Line `line` (from 1) of `text`, its line end shown as \r\n or \n.
std::string LineOf(const std::string& text, size_t line) {
  size_t begin = 0;
  for (size_t n = 1; n < line && begin != std::string::npos; ++n) {
    begin = text.find('\n', begin);
    if (begin != std::string::npos)
      ++begin;
  }
  if (begin == std::string::npos || begin >= text.size())
    return "(none: the text has ended)";
  size_t end = text.find('\n', begin);
  std::string shown =
      text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
  bool cr = !shown.empty() && shown.back() == '\r';
  if (cr)
    shown.pop_back();
  return "\"" + shown + "\"" + (cr ? "\\r" : "") + (end == std::string::npos ? "" : "\\n");
}

// Empty when `got` equals `wanted`, else the first line where they differ, as got and wanted.
std::string FirstDifference(const std::string& got, const std::string& wanted) {
  if (got == wanted)
    return "";
  size_t at = 0;
  while (at < got.size() && at < wanted.size() && got[at] == wanted[at])
    ++at;
  size_t line = 1;
  for (size_t i = 0; i < at; ++i)
    line += wanted[i] == '\n';
  return "line " + std::to_string(line) + " (" + std::to_string(got.size()) + " bytes, wanted " +
         std::to_string(wanted.size()) + "):\n  got    " + LineOf(got, line) + "\n  wanted " +
         LineOf(wanted, line);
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
  // Unpacks the zip into Unpacked; returns the package's folder in it.
  std::string Unpack() {
    const std::string zip = KORVANE_PACKAGE_ZIP;
    EXPECT_FALSE(ReadFile(zip).empty()) << zip << " is missing: the build makes it";
    EXPECT_EQ(
        RunProgram({KORVANE_CMAKE, "-E", "chdir", Unpacked, KORVANE_CMAKE, "-E", "tar", "xf", zip})
            .ExitCode,
        0);
    EXPECT_EQ(FilesIn(Unpacked), std::set<std::string>{KORVANE_PACKAGE_NAME});
    return Unpacked + "/" KORVANE_PACKAGE_NAME;
  }
  std::string Unpacked;
};

TEST_F(Package, ItsTextsAreTheirSourcesWithWindowsLineEndsAndTheVersion) {
  const std::string folder = Unpack();
  for (const PackageText& text : PackageTexts) {
    const std::string source = ReadFile(KORVANE_SOURCE_DIR "/" + std::string(text.Source));
    ASSERT_FALSE(source.empty()) << text.Source;
    // Plain text with line ends of one kind, that Notepad reads the same on every Windows.
    EXPECT_EQ(source.find('\r'), std::string::npos) << text.Source << " has a CR: wanted LF only";
    EXPECT_EQ(source.back(), '\n') << text.Source << " does not end with a line end";
    if (std::string(text.Shipped) == "README.txt") {
      size_t other = 0;
      while (other < source.size() &&
             (source[other] == '\n' || (source[other] >= ' ' && source[other] <= '~')))
        ++other;
      EXPECT_EQ(other, source.size())
          << text.Source << ": byte " << other << " is 0x" << std::hex
          << (static_cast<unsigned>(source[other]) & 0xFF) << ", wanted printable ASCII only";
    }
    const std::string shipped = ReadFile(folder + "/" + text.Shipped);
    const std::string difference = FirstDifference(shipped, ShippedText(source, KORVANE_VERSION));
    EXPECT_TRUE(difference.empty())
        << text.Shipped << " of the package is not " << text.Source
        << " with CR LF line ends and @PROJECT_VERSION@ = " KORVANE_VERSION ", at " << difference;
  }
}

TEST_F(Package, UnpackedIntoAnEmptyFolderItsDemoRunsTheDisplay) {
  const std::string folder = Unpack();
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(FilesIn(folder), (std::set<std::string>{"CHANGELOG.txt", "KORVANE.dll", "LICENSE.txt",
                                                    "README.txt", "korvane-demo.exe"}));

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
