// The demo end to end in the test bed: the same session that scripts/demo.sh runs (an
// emulated display installed in the bed's registry, korvane-demo.exe and KORVANE.dll under
// Wine), then its screen, state and picture as the emulator shows them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "tests/bed/bed_client.h"

namespace {

const int DemoCom = 61;

// The 4x20 screen in 5x8 dots of 3 pixels on a pitch of 4, cells 5 and 7 pixels apart, inside
// 12 pixels of padding and an 8 pixel bezel.
const unsigned PictureWidth = 515;
const unsigned PictureHeight = 185;

const char FinalScreen[] =
    "+--------------------+\n"
    "|KORVANE+ demo       |\n"
    "|Text: aZ09 !?#@[~]  |\n"
    "|Bar \u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2592     62%|\n"
    "|Keys: UDLR?         |\n"
    "+--------------------+\n"
    "backlight on, brightness 192, contrast 100, outputs 1=on 2=off 3=on, fans 1=128 2=255\n";

class DemoRun : public ::testing::Test {
protected:
  void SetUp() override {
    RemoveDemoSession(DemoCom);
    Out = BedDir() + "/demo-run-test";
  }
  void TearDown() override { RemoveDemoSession(DemoCom); }
  std::string Out;
};

// Each line of `expected` appears in `output`, in this order.
void ExpectLinesInOrder(const std::string& output, const std::vector<std::string>& expected) {
  size_t at = 0; // at the line end before the next line to look at
  for (const std::string& line : expected) {
    size_t found = output.find("\n" + line + "\n", at);
    ASSERT_NE(found, std::string::npos) << "missing, or out of order: " << line << "\n" << output;
    at = found + 1 + line.size();
  }
}

double MeanLevel(const PngPicture& picture) {
  double sum = 0;
  for (unsigned char level : picture.Rgb)
    sum += level;
  return picture.Rgb.empty() ? 0 : sum / picture.Rgb.size();
}

TEST_F(DemoRun, EndsWithTheExpectedScreenStateAndPicture) {
  ProgramRun run = RunProgram({"bash", KORVANE_SOURCE_DIR "/scripts/demo-session.sh", BedDir(),
                               KORVANE_WINDOWS_BIN, Out, std::to_string(DemoCom)});
  ASSERT_EQ(run.ExitCode, 0) << run.Output;
  ExpectLinesInOrder("\n" + run.Output,
                     {"  Verdict:    candidate \\\\.\\COM61", "  ID:         4B2A",
                      "Driver name:        KORVANE Driver v1",
                      "Usage:              Either nothing or the hex ID of the device to use",
                      "Default parameters: \"\"", "DISPLAYDLL_Init(\"\") succeeded",
                      "Backlight off", "Backlight on", "Key 0x55 'U'", "Key 0x44 'D'",
                      "Key 0x4C 'L'", "Key 0x52 'R'", "Key 0x0D", "5 key(s) pressed", "Demo done"});

  EXPECT_EQ(ReadFile(Out + "/display.txt"), FinalScreen);
  EXPECT_EQ(Emulator("state " + std::to_string(DemoCom)),
            "backlight on, brightness 192, contrast 100, outputs 1=on 2=off 3=on, fans 1=128 "
            "2=255");
  PngPicture lit = ReadPng(Out + "/display.png");
  ASSERT_EQ(lit.Width, PictureWidth);
  ASSERT_EQ(lit.Height, PictureHeight);

  // The backlight switched off by its command bytes on the display's line: the same screen,
  // dark.
  int line = open((BedPrefix() + "/dosdevices/com" + std::to_string(DemoCom)).c_str(),
                  O_WRONLY | O_NOCTTY);
  ASSERT_GE(line, 0);
  const unsigned char backlightOff[] = {0xFE, 0x46};
  ASSERT_EQ(write(line, backlightOff, sizeof backlightOff), 2);
  close(line);
  std::string state;
  for (int i = 0; i < 100 && state.compare(0, 13, "backlight off") != 0; ++i) {
    usleep(20000);
    state = Emulator("state " + std::to_string(DemoCom));
  }
  ASSERT_EQ(state.compare(0, 13, "backlight off"), 0) << state;
  std::string darkPath = Out + "/display-dark.png";
  EXPECT_EQ(Emulator("png " + std::to_string(DemoCom) + " " + darkPath), "515x185");
  PngPicture dark = ReadPng(darkPath);
  ASSERT_EQ(dark.Width, PictureWidth);
  ASSERT_EQ(dark.Height, PictureHeight);
  ASSERT_EQ(dark.Rgb.size(), lit.Rgb.size());
  size_t differing = 0;
  for (size_t i = 0; i < lit.Rgb.size(); i += 3)
    differing += lit.Rgb[i] != dark.Rgb[i] || lit.Rgb[i + 1] != dark.Rgb[i + 1] ||
                 lit.Rgb[i + 2] != dark.Rgb[i + 2];
  // Everything but the bezel changes, and the lit picture is the brighter one.
  EXPECT_GT(differing, lit.Rgb.size() / 3 * 3 / 4);
  EXPECT_GT(MeanLevel(lit), MeanLevel(dark) * 2);
}

} // namespace
