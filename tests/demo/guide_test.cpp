// The user's guide (packaging/README.txt, the package's README.txt) as a new user meets it: it
// opens with a "start here" that fits one Notepad screen, in lines that need no scrolling to the
// side, before a heading that says the rest is reference, and every section that the start
// names is a heading further down. (What the guide quotes of the demo's output is checked
// against the demo's real output where the tests run it: tests/demo/instance_list_test.cpp and
// console_test.cpp.)
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/bed/bed_client.h"

namespace {

// A Notepad window of the default size on a common screen shows about this many lines, and
// this many characters in each.
const size_t ScreenLines = 25;
const size_t ScreenColumns = 90;

std::vector<std::string> GuideLines() {
  const std::string text = ReadFile(KORVANE_SOURCE_DIR "/packaging/README.txt");
  EXPECT_FALSE(text.empty()) << "packaging/README.txt is missing";
  std::vector<std::string> lines;
  size_t begin = 0;
  for (size_t end; (end = text.find('\n', begin)) != std::string::npos; begin = end + 1) {
    std::string line = text.substr(begin, end - begin);
    // As the package has it, with the version filled in.
    const std::string placeholder = "@PROJECT_VERSION@";
    for (size_t at; (at = line.find(placeholder)) != std::string::npos;)
      line.replace(at, placeholder.size(), KORVANE_VERSION);
    lines.push_back(line);
  }
  return lines;
}

// The line of the heading that starts the reference: "Reference..." over a line of "=".
size_t ReferenceHeading(const std::vector<std::string>& lines) {
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i].compare(0, 10, "Reference:") == 0 && !lines[i + 1].empty() &&
        lines[i + 1].find_first_not_of('=') == std::string::npos)
      return i;
  }
  return lines.size();
}

TEST(Guide, StartsWithAStartHereThatFitsOneNotepadScreen) {
  const std::vector<std::string> lines = GuideLines();
  ASSERT_FALSE(lines.empty());
  const size_t reference = ReferenceHeading(lines);
  ASSERT_LT(reference, lines.size()) << "no heading \"Reference: ...\" over a line of \"=\"";
  EXPECT_NE(lines[0].find("start here"), std::string::npos) << lines[0];
  // The start and the reference heading's first line on one screen.
  EXPECT_LE(reference + 1, ScreenLines) << "the start here takes " << reference << " lines";
  for (size_t i = 0; i <= reference + 1; ++i) {
    EXPECT_LE(lines[i].size(), ScreenColumns) << "line " << i + 1 << ": " << lines[i];
  }
  // Each heading underlined to its own length, as the package shows it.
  for (size_t i : {size_t(0), reference}) {
    EXPECT_EQ(lines[i + 1], std::string(lines[i].size(), '=')) << "under line " << i + 1;
  }
}

TEST(Guide, EverySectionThatTheStartNamesIsAHeading) {
  const std::vector<std::string> lines = GuideLines();
  const size_t reference = ReferenceHeading(lines);
  ASSERT_LT(reference, lines.size());
  std::vector<std::string> headings;
  for (size_t i = reference + 2; i + 1 < lines.size(); ++i) {
    if (!lines[i].empty() && !lines[i + 1].empty() &&
        lines[i + 1].find_first_not_of('-') == std::string::npos)
      headings.push_back(lines[i]);
  }
  ASSERT_FALSE(headings.empty());
  // A section named in the start: "NAME", below (the start of its heading).
  const std::regex named("\"([^\"]+)\", below");
  size_t names = 0;
  for (size_t i = 0; i < reference; ++i) {
    for (std::sregex_iterator m(lines[i].begin(), lines[i].end(), named), end; m != end; ++m) {
      ++names;
      const std::string name = (*m)[1];
      bool found = false;
      for (const std::string& heading : headings)
        found |= heading.compare(0, name.size(), name) == 0;
      EXPECT_TRUE(found) << "line " << i + 1 << " names \"" << name << "\", no heading starts so";
    }
  }
  EXPECT_GE(names, 3u) << "the start names where to look when it fails";
}

} // namespace
