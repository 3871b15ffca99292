// korvane-demo watch in the test bed: the display drawn, the driver's trace lines and the
// program's own, each with its time, through an unplug and a replug, and the summary at Ctrl+C
// or after its minutes; --log writes the same.
#include <gtest/gtest.h>

#include <regex>
#include <signal.h>
#include <sstream>

#include "driver/trace_format.h"
#include "tests/bed/bed_client.h"

namespace {

// A trace line as the watch prints it: the trace's prefix, then `rest`.
std::string T(const std::string& rest) {
  return TracePrefix + rest;
}

const int Com = 59;
const char Instance[] = KORVANE_ENUMERATION_KEY_HKLM "\\KORVDEMO0001";
const char SerialMap[] = "HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM";
const char MapValue[] = "\\Device\\korvser0";
const char Demo[] = KORVANE_WINDOWS_BIN "/korvane-demo.exe";
const double Patience = 30; // seconds for each awaited line

// korvane-demo watch started by a test, and ended however the test ends: one still running when
// it goes out of scope (an assertion failed) is killed at once by its RunningProgram, and its
// debug loop's drawing part ends with it; one that does not end within the time given to it
// fails the test and is killed. With `mergeErrors`, its standard error comes in its output too;
// with a `locale`, it runs in that one (LC_ALL), which sets the code pages that Wine takes its
// command line through.
class WatchProgram {
public:
  explicit WatchProgram(const std::vector<std::string>& arguments, bool mergeErrors = false,
                        const char* locale = nullptr) {
    std::vector<std::string> argv = {"wine", Demo, "watch"};
    if (locale)
      argv.insert(argv.begin(), {"env", std::string("LC_ALL=") + locale});
    if (mergeErrors)
      argv.insert(argv.begin(), {"sh", "-c", "exec \"$0\" \"$@\" 2>&1"});
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    program_ = StartProgram(argv);
  }

  bool WaitFor(const std::string& text) { return WaitForOutput(program_, text, Patience); }
  const std::string& Output() const { return program_.Output; }
  // Ctrl+C, and its run once it has ended.
  ProgramRun Interrupt() {
    EXPECT_EQ(kill(program_.Pid, SIGINT), 0);
    return FinishProgram(program_, Patience);
  }
  // Its run once it has ended by itself, within `seconds`.
  ProgramRun Finish(double seconds) { return FinishProgram(program_, seconds); }

private:
  RunningProgram program_;
};

class Watch : public ::testing::Test {
protected:
  void SetUp() override {
    RemoveDemoSession(Com);
    Log = BedDir() + "/watch-test.log";
    std::remove(Log.c_str());
  }
  void TearDown() override { RemoveDemoSession(Com); }

  // The display plugged in and installed as its USB serial driver installs it.
  void Install() {
    Emulator("plug " + std::to_string(Com) + " id=4B2A");
    RegistryAddText(Instance, "Service", "korvser");
    RegistryAddText(std::string(Instance) + "\\Device Parameters", "PortName",
                    "COM" + std::to_string(Com));
    Publish();
  }
  void Publish() { RegistryAddText(SerialMap, MapValue, "COM" + std::to_string(Com)); }
  void EndWhileTheDisplayIsAway(bool byCtrlC);

  std::string Log;
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

const std::regex Timed("^[0-2][0-9]:[0-5][0-9]:[0-5][0-9]\\.[0-9]{3} (.*)$");

// The output's lines with their times taken off; a line of the watch that has none (the head and
// the summary) is kept as it is. Fails the test when a trace line comes without its time, or a
// line of the summary (from its "Summary" line to the end) with one.
std::vector<std::string> Untimed(const std::string& output) {
  std::vector<std::string> lines;
  bool inSummary = false;
  for (const std::string& line : Lines(output)) {
    std::smatch match;
    const bool timed = std::regex_match(line, match, Timed);
    lines.push_back(timed ? match[1].str() : line);
    inSummary = inSummary || lines.back() == "Summary";
    if (timed) {
      EXPECT_FALSE(inSummary) << "a summary line with a time, wanted it without: " << line;
    } else {
      EXPECT_EQ(line.find(TracePrefix), std::string::npos)
          << "a trace line without its time: " << line;
    }
  }
  return lines;
}

// Each entry of `expected` begins a line of `lines`, in this order; returns the matching lines.
std::vector<std::string> ExpectInOrder(const std::vector<std::string>& lines,
                                       const std::vector<std::string>& expected,
                                       const std::string& output) {
  std::vector<std::string> found;
  size_t at = 0;
  for (const std::string& start : expected) {
    while (at < lines.size() && lines[at].compare(0, start.size(), start) != 0)
      ++at;
    if (at == lines.size()) {
      ADD_FAILURE() << "missing, or out of order: " << start << "\n" << output;
      return found;
    }
    found.push_back(lines[at++]);
  }
  return found;
}

// The summary: the lines from "Summary" to the end.
std::vector<std::string> Summary(const std::vector<std::string>& lines) {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == "Summary")
      return std::vector<std::string>(lines.begin() + i, lines.end());
  }
  return {};
}

std::string WithoutCarriageReturns(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  return text;
}

TEST_F(Watch, FollowsAnUnplugAndAReplugAndSumsThemUpAtCtrlC) {
  Install();
  WatchProgram watch({"--log", Log});
  ASSERT_TRUE(watch.WaitFor("DISPLAYDLL_Init(\"\") succeeded")) << watch.Output();
  Emulator("keys " + std::to_string(Com) + " 0=55");
  ASSERT_TRUE(watch.WaitFor("Key 0x55 'U'")) << watch.Output();

  // Pulled out: the port leaves the serial device map (first, so that no attempt finds it
  // listed with its line dead) and the line dies. The clock's next write fails.
  RegistryDeleteValue(SerialMap, MapValue);
  Emulator("unplug " + std::to_string(Com));
  ASSERT_TRUE(watch.WaitFor(T("lost"))) << watch.Output();
  ASSERT_TRUE(watch.WaitFor(T("attempt"))) << watch.Output();
  // Plugged in again: a fresh display on the same port.
  Emulator("plug " + std::to_string(Com) + " id=4B2A");
  Publish();
  ASSERT_TRUE(watch.WaitFor(T("back"))) << watch.Output();
  Emulator("keys " + std::to_string(Com) + " 0=44");
  ASSERT_TRUE(watch.WaitFor("Key 0x44 'D'")) << watch.Output();

  ProgramRun run = watch.Interrupt();
  EXPECT_EQ(run.ExitCode, 0) << run.Output;

  std::vector<std::string> lines = Untimed(run.Output);
  const std::string port = "\\\\.\\COM" + std::to_string(Com);
  std::vector<std::string> found =
      ExpectInOrder(lines,
                    {"korvane-demo watch, parameters \"\", until Ctrl+C", "Started ",
                     T("init parameters \"\", any display"), T("candidate "), T("open ") + port,
                     "DISPLAYDLL_Init(\"\") succeeded", "Key 0x55 'U'", T("lost in DISPLAYDLL_"),
                     T("attempt 1 failed: "), T("back on ") + port, "Key 0x44 'D'",
                     T("done, ") + port + " closed", "DISPLAYDLL_Done after ", "Summary"},
                    run.Output);
  ASSERT_EQ(found.size(), 14u);
  // Wine fails the writes on a dead pty with 21.
  EXPECT_NE(found[7].find("error 21 (ERROR_NOT_READY)"), std::string::npos) << found[7];
  EXPECT_NE(found[7].find(port + " closed"), std::string::npos) << found[7];
  // Two trace lines of the watch, at most, while the display was away: the first attempt, and
  // one more only if its reason changed.
  size_t attempts = 0;
  for (const std::string& line : lines)
    attempts += line.rfind(T("attempt"), 0) == 0;
  EXPECT_LE(attempts, 2u) << run.Output;

  // The summary, with the numbers of the back line.
  std::smatch back;
  ASSERT_TRUE(std::regex_search(found[9], back,
                                std::regex("after ([0-9]+) (attempts?), ([0-9]+) ms lost; restore "
                                           "([0-9]+) writes, ([0-9]+) bytes")))
      << found[9];
  std::vector<std::string> summary = Summary(lines);
  ASSERT_EQ(summary.size(), 7u) << run.Output;
  EXPECT_EQ(summary[1].compare(0, 20, "  Watched:          "), 0) << summary[1];
  EXPECT_EQ(summary[2], "  Losses:           1");
  EXPECT_EQ(summary[3], "  Returns:          1");
  EXPECT_EQ(summary[4], "  Longest absence:  " + back[3].str() + " ms");
  EXPECT_EQ(summary[5], "  Return 1:         " + back[3].str() + " ms lost, " + back[1].str() +
                            " " + back[2].str() + "; restore " + back[4].str() + " writes, " +
                            back[5].str() + " bytes");
  EXPECT_EQ(summary[6], "  Windows errors:   21 (ERROR_NOT_READY), 1 time");

  // The log holds the same lines.
  EXPECT_EQ(WithoutCarriageReturns(ReadFile(Log)), run.Output);

  // The display came back with the watch's screen: its title, and the keys since the return.
  std::string screen = BedDir() + "/watch-test-screen.txt";
  Emulator("screen " + std::to_string(Com) + " " + screen);
  std::vector<std::string> rows = Lines(ReadFile(screen));
  ASSERT_GE(rows.size(), 5u) << ReadFile(screen);
  EXPECT_EQ(rows[1], "|KORVANE+ watch      |");
  EXPECT_EQ(rows[2].compare(0, 6, "|Time "), 0) << rows[2];
  EXPECT_EQ(rows[3].compare(0, 7, "|Count "), 0) << rows[3];
  EXPECT_EQ(rows[4], "|Keys: UD            |");
}

// Ended by its minutes: the same summary with nothing lost; and a failing Init, its trace and
// the host's text.
TEST_F(Watch, EndsAfterItsMinutesAndShowsAFailingInit) {
  Install();
  ProgramRun run = WatchProgram({"4B2A", "--minutes", "0.05", "--log", Log}).Finish(3 + Patience);
  EXPECT_EQ(run.ExitCode, 0) << run.Output;
  std::vector<std::string> lines = Untimed(run.Output);
  const std::string port = "\\\\.\\COM" + std::to_string(Com);
  std::vector<std::string> expected = {"korvane-demo watch, parameters \"4B2A\", for 0.05 minutes",
                                       "Started ",
                                       T("init parameters \"4B2A\", id 0x4B2A"),
                                       T("probe ") + port + ": answered 0x4B2A",
                                       T("open ") + port,
                                       "DISPLAYDLL_Init(\"4B2A\") succeeded",
                                       T("done, ") + port + " closed",
                                       "DISPLAYDLL_Done after ",
                                       "Summary"};
  ExpectInOrder(lines, expected, run.Output);
  std::vector<std::string> summary = Summary(lines);
  ASSERT_EQ(summary.size(), 6u) << run.Output;
  std::smatch watched;
  ASSERT_TRUE(
      std::regex_match(summary[1], watched, std::regex("  Watched:          ([0-9]+)\\.[0-9] s")))
      << summary[1];
  EXPECT_GE(std::stoi(watched[1]), 3); // 0.05 minutes
  EXPECT_LT(std::stoi(watched[1]), 20);
  EXPECT_EQ(summary[2], "  Losses:           0");
  EXPECT_EQ(summary[3], "  Returns:          0");
  EXPECT_EQ(summary[4], "  Longest absence:  none");
  EXPECT_EQ(summary[5], "  Windows errors:   none");
  EXPECT_EQ(WithoutCarriageReturns(ReadFile(Log)), run.Output);

  // Nothing installed: Init fails with the host's text, and the watch ends at once with it.
  RemoveDemoSession(Com);
  run = WatchProgram({"--minutes", "5"}).Finish(Patience);
  EXPECT_EQ(run.ExitCode, 1) << run.Output;
  const std::string text =
      "The KORVANE+ enumeration does not exist, are there any KORVANE+ devices installed?";
  lines = Untimed(run.Output);
  expected = {"korvane-demo watch, parameters \"\", for 5 minutes",
              T("init parameters \"\", any display"),
              T("failed: ") + text + ", error 2 (ERROR_FILE_NOT_FOUND)",
              "DISPLAYDLL_Init(\"\") failed: " + text,
              "Summary",
              "  Watched:  ",
              "  Losses:           0",
              "  Returns:          0",
              "  Longest absence:  none",
              "  Windows errors:   2 (ERROR_FILE_NOT_FOUND), 1 time"};
  ExpectInOrder(lines, expected, run.Output);
}

// Ended while the display is away, by Ctrl+C or by its minutes: Done ends the session lost,
// and the summary says that the display was still lost at the end, and since when.
void Watch::EndWhileTheDisplayIsAway(bool byCtrlC) {
  Install();
  const double minutes = 0.15;
  std::vector<std::string> arguments = {"--log", Log};
  if (!byCtrlC)
    arguments.insert(arguments.end(), {"--minutes", std::to_string(minutes)});
  WatchProgram watch(arguments);
  ASSERT_TRUE(watch.WaitFor("DISPLAYDLL_Init(\"\") succeeded")) << watch.Output();
  RegistryDeleteValue(SerialMap, MapValue);
  Emulator("unplug " + std::to_string(Com));
  ASSERT_TRUE(watch.WaitFor(T("attempt 1 failed: no present candidate"))) << watch.Output();
  ProgramRun run = byCtrlC ? watch.Interrupt() : watch.Finish(minutes * 60 + Patience);
  EXPECT_EQ(run.ExitCode, 0) << run.Output;

  std::vector<std::string> lines = Untimed(run.Output);
  ExpectInOrder(lines,
                {T("open "), "DISPLAYDLL_Init(\"\") succeeded", T("lost in DISPLAYDLL_"),
                 T("attempt 1 failed: no present candidate"),
                 T("done while the display was lost, after "), "DISPLAYDLL_Done after ", "Summary"},
                run.Output);
  std::vector<std::string> summary = Summary(lines);
  ASSERT_EQ(summary.size(), 6u) << run.Output;
  std::smatch watched, absence;
  ASSERT_TRUE(
      std::regex_match(summary[1], watched, std::regex("  Watched:          ([0-9]+)\\.([0-9]) s")))
      << summary[1];
  EXPECT_EQ(summary[2], "  Losses:           1");
  EXPECT_EQ(summary[3], "  Returns:          0");
  ASSERT_TRUE(std::regex_match(
      summary[4], absence, std::regex("  Longest absence:  ([0-9]+) ms, still lost at the end")))
      << summary[4];
  // Counted from the lost line to the done line, within the watch.
  EXPECT_LE(std::stol(absence[1]), std::stol(watched[1]) * 1000 + std::stol(watched[2]) * 100 + 99)
      << summary[4] << "\n"
      << summary[1];
  EXPECT_EQ(summary[5], "  Windows errors:   21 (ERROR_NOT_READY), 1 time");
  EXPECT_EQ(WithoutCarriageReturns(ReadFile(Log)), run.Output);
}

TEST_F(Watch, SaysTheDisplayIsStillLostWhenCtrlCEndsItWhileTheDisplayIsAway) {
  EndWhileTheDisplayIsAway(true);
}

TEST_F(Watch, SaysTheDisplayIsStillLostWhenItsMinutesEndItWhileTheDisplayIsAway) {
  EndWhileTheDisplayIsAway(false);
}

// The parameters reach the driver whole, however long and whatever they hold (each of these
// begins with the display's ID, which the driver reads up to the first other character); a text
// too long for the command line of the watch's drawing part is refused with a message.
TEST_F(Watch, PassesAnyParameterTextWholeOrRefusesItWithAMessage) {
  const struct {
    const char* Name;
    std::string Text;
    std::string Typed; // on the command line, when not Text: the characters in UTF-8
  } rows[] = {
      {"300 characters", "4B2A" + std::string(296, '.'), ""},
      {"4000 characters", "4B2A" + std::string(3996, '.'), ""},
      {"a double quote", "4B2A\" 2", ""},
      {"quotes, spaces and backslashes", "4B2A \"a b\" \\\"c\\\\ \\ d\\", ""},
      // Bytes of 0x80 and more, as the ANSI code page gives a typed e acute, pound sign and y
      // diaeresis: 1252, in a C.UTF-8 locale, where Wine reads the command line as UTF-8.
      {"bytes of 0x80 and more", "4B2A \xE9\xA3\xFF", "4B2A \xC3\xA9\xC2\xA3\xC3\xBF"},
  };
  Install();
  const std::string port = "\\\\.\\COM" + std::to_string(Com);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    ProgramRun run = WatchProgram({row.Typed.empty() ? row.Text : row.Typed, "--minutes", "0.01"},
                                  false, "C.UTF-8")
                         .Finish(Patience);
    EXPECT_EQ(run.ExitCode, 0) << run.Output;
    // The trace cuts its line at 512 characters: the parameters' first 400 are there.
    ExpectInOrder(Untimed(run.Output),
                  {"korvane-demo watch, parameters \"" + row.Text + "\", for 0.01 minutes",
                   T("init parameters \"") + row.Text.substr(0, 400),
                   T("probe ") + port + ": answered 0x4B2A", T("open ") + port,
                   "DISPLAYDLL_Init(\"" + row.Text + "\") succeeded", "Summary"},
                  run.Output);
  }

  const std::string tooLong(20000, 'A');
  ProgramRun run = WatchProgram({tooLong}, true).Finish(Patience);
  EXPECT_EQ(run.ExitCode, 2) << run.Output;
  EXPECT_NE(
      run.Output.find("The parameters are too long for the watch: 20000 characters, at most "),
      std::string::npos)
      << run.Output;
  EXPECT_EQ(run.Output.find(TracePrefix), std::string::npos) << run.Output;
}

} // namespace
