// The package as a Windows user gets it, packed from the files just built: <name>.zip unpacked
// into an empty folder holds exactly the shipped files (the texts once at the top, and a folder
// for the hosts of each width with the DLL and the demo of that width), each of its texts is its
// source in the tree with Windows line ends and the version filled in, byte for byte,
// SHA256SUMS beside it checks every file by its path inside the zip, and each folder's
// korvane-demo.exe that the bed's Windows runs lists and drives an emulated display with the
// DLL beside it, run from there in the test bed (the same session as scripts/demo.sh).
#include <gtest/gtest.h>

#include <dirent.h>

#include <iterator>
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

// The folders of the package, each for the hosts of one width, with the machine that the PE
// headers of its files must name.
struct HostFolder {
  const char* Name;
  unsigned Machine; // IMAGE_FILE_MACHINE_I386 or IMAGE_FILE_MACHINE_AMD64
  bool Runs64BitWindowsOnly;
};
const HostFolder HostFolders[] = {
    {"for 32-bit hosts", 0x014C, false},
    {"for 64-bit hosts", 0x8664, true},
};
const char* const HostFolderFiles[] = {"KORVANE.dll", "korvane-demo.exe"};

// The machine of the PE file `bytes`, or 0 when it is none.
unsigned PeMachine(const std::string& bytes) {
  auto at = [&](size_t offset, size_t size) {
    unsigned value = 0;
    for (size_t i = 0; i < size && offset + i < bytes.size(); ++i)
      value |= (static_cast<unsigned>(bytes[offset + i]) & 0xFF) << (8 * i);
    return value;
  };
  if (bytes.size() < 64 || bytes.compare(0, 2, "MZ") != 0)
    return 0;
  const size_t pe = at(0x3C, 4);
  if (pe + 6 > bytes.size() || bytes.compare(pe, 4, std::string("PE\0\0", 4)) != 0)
    return 0;
  return at(pe + 4, 2);
}

// Whether the bed's Windows is 64-bit (a win64 prefix), where both folders' programs run.
bool BedIs64Bit() {
  std::string arch = ReadFile(BedDir() + "/arch");
  return arch.rfind("win64", 0) == 0;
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

TEST_F(Package, HoldsTheTextsOnceAndAFolderForEachWidthOfHost) {
  const std::string folder = Unpack();
  ASSERT_FALSE(HasFailure());
  std::set<std::string> top = {"CHANGELOG.txt", "LICENSE.txt", "README.txt"};
  for (const HostFolder& host : HostFolders)
    top.insert(host.Name);
  EXPECT_EQ(FilesIn(folder), top);
  for (const HostFolder& host : HostFolders) {
    EXPECT_EQ(FilesIn(folder + "/" + host.Name),
              std::set<std::string>(std::begin(HostFolderFiles), std::end(HostFolderFiles)))
        << host.Name;
    for (const char* file : HostFolderFiles) {
      EXPECT_EQ(PeMachine(ReadFile(folder + "/" + host.Name + "/" + file)), host.Machine)
          << host.Name << "/" << file << ": its PE header names another machine";
    }
  }
}

// SHA256SUMS lists the zip, then every file of the zip by its path inside it; checked as typed
// in the folder that the zip was unpacked in, each line holds.
TEST_F(Package, ItsSumsCheckTheZipAndEveryFileByItsPathInside) {
  Unpack();
  ASSERT_FALSE(HasFailure());
  const std::string zip = KORVANE_PACKAGE_ZIP;
  const std::string dist = zip.substr(0, zip.rfind('/'));
  const std::string sums = ReadFile(dist + "/SHA256SUMS");
  ASSERT_FALSE(sums.empty()) << dist << "/SHA256SUMS is missing";
  std::set<std::string> listed;
  std::string files;
  bool first = true;
  for (size_t begin = 0; begin < sums.size();) {
    size_t end = sums.find('\n', begin);
    ASSERT_NE(end, std::string::npos) << "the last line has no line end";
    const std::string line = sums.substr(begin, end - begin);
    begin = end + 1;
    ASSERT_GT(line.size(), 66u) << line;
    const std::string path = line.substr(66);
    if (first) {
      EXPECT_EQ(path, KORVANE_PACKAGE_NAME ".zip") << "the first line is the zip's";
      first = false;
      continue;
    }
    listed.insert(path);
    files += line + "\n";
  }
  std::set<std::string> inZip;
  for (const std::string& name :
       {std::string("CHANGELOG.txt"), std::string("LICENSE.txt"), std::string("README.txt")})
    inZip.insert(KORVANE_PACKAGE_NAME "/" + name);
  for (const HostFolder& host : HostFolders) {
    for (const char* file : HostFolderFiles)
      inZip.insert(KORVANE_PACKAGE_NAME "/" + std::string(host.Name) + "/" + file);
  }
  EXPECT_EQ(listed, inZip);
  ProgramRun zipCheck =
      RunProgram({"sh", "-c", "cd \"$0\" && head -1 SHA256SUMS | sha256sum -c", dist});
  EXPECT_EQ(zipCheck.ExitCode, 0) << zipCheck.Output;
  ProgramRun fileCheck =
      RunProgram({"sh", "-c", "cd \"$0\" && printf '%s' \"$1\" | sha256sum -c", Unpacked, files});
  EXPECT_EQ(fileCheck.ExitCode, 0) << fileCheck.Output;
}

// Each folder's demo, with the DLL beside it, where the bed's Windows runs it: both on 64-bit
// Windows (the 32-bit one under WOW64), the 32-bit one alone on 32-bit Windows.
TEST_F(Package, UnpackedIntoAnEmptyFolderEachFoldersDemoRunsTheDisplay) {
  const std::string folder = Unpack();
  ASSERT_FALSE(HasFailure());
  int ran = 0;
  for (const HostFolder& host : HostFolders) {
    if (host.Runs64BitWindowsOnly && !BedIs64Bit())
      continue; // 32-bit Windows cannot run 64-bit programs
    ++ran;
    const std::string session = Unpacked + "/session-" + std::to_string(ran);
    ProgramRun run = RunProgram({"bash", KORVANE_SOURCE_DIR "/scripts/demo-session.sh", BedDir(),
                                 folder + "/" + host.Name, session, std::to_string(PackageCom)});
    ASSERT_EQ(run.ExitCode, 0) << host.Name << ":\n" << run.Output;
    for (const char* line :
         {"  Verdict:    candidate \\\\.\\COM65\n", "  ID:         4B2A\n",
          "Driver name:        KORVANE Driver v1\n", "DISPLAYDLL_Init(\"\") succeeded\n",
          "5 key(s) pressed\n", "Demo done\n"})
      EXPECT_NE(run.Output.find(line), std::string::npos)
          << host.Name << ": missing: " << line << run.Output;
    std::string screen = ReadFile(session + "/display.txt");
    EXPECT_NE(screen.find("|KORVANE+ demo       |\n"), std::string::npos) << host.Name << screen;
    EXPECT_NE(screen.find("|Keys: UDLR?         |\n"), std::string::npos) << host.Name << screen;
    RemoveDemoSession(PackageCom);
  }
  EXPECT_EQ(ran, BedIs64Bit() ? 2 : 1);
}

} // namespace
