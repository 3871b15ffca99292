// korvane-demo's console: started alone in a console of its own, as Explorer starts it for a
// double-click, it waits for a key before it ends, so that its console does not close before its
// output is read; started from a command prompt, which shares its console, or with its output
// read through a pipe, as scripts and the other tests read it, it ends at once. Wine gives a
// program started on a terminal a console of its own, so each run here has a pseudo-terminal of
// its own, whose keyboard the test types on.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/bed/bed_client.h"
#include "tests/demo/guide_text.h"

namespace {

const char Prompt[] = "Press any key to close this window.";

// A program run on a pseudo-terminal of its own, in a session and process group of its own,
// killed with everything it started when the run goes (pass or fail) and when the test program
// dies.
struct TerminalRun {
  pid_t Pid = -1;
  int Terminal = -1;
  std::string Screen; // what it wrote, the terminal's control sequences taken out
  int ExitCode = -1;

  explicit TerminalRun(const std::vector<std::string>& argv) {
    const pid_t test = getpid();
    Pid = forkpty(&Terminal, nullptr, nullptr, nullptr);
    if (Pid == 0) {
      DieWithTestProgram(test);
      ExecProgram(argv);
    }
    if (Pid < 0)
      ADD_FAILURE() << "forkpty";
  }
  ~TerminalRun() {
    if (Pid > 0) {
      kill(-Pid, SIGKILL);
      waitpid(Pid, nullptr, 0);
    }
    if (Terminal >= 0)
      close(Terminal);
  }

  // Reads the screen until it shows `text`, or until the program's end or `seconds`; whether
  // it came.
  bool WaitFor(const std::string& text, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (Screen.find(text) == std::string::npos) {
      if (Terminal < 0 || std::chrono::steady_clock::now() > deadline)
        return false;
      pollfd ready = {Terminal, POLLIN, 0};
      if (poll(&ready, 1, 50) <= 0)
        continue;
      char buffer[4096];
      ssize_t n = read(Terminal, buffer, sizeof buffer);
      if (n <= 0) { // the program and all that it started have let go of the terminal
        close(Terminal);
        Terminal = -1;
        return Screen.find(text) != std::string::npos;
      }
      raw.append(buffer, n);
      Screen = Plain(raw);
    }
    return true;
  }

  // Whether it still runs.
  bool Running() {
    if (Pid <= 0)
      return false;
    int status = 0;
    if (waitpid(Pid, &status, WNOHANG) != Pid)
      return true;
    ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    Pid = -1;
    return false;
  }

  // Waits up to `seconds` for it to end; false, with it killed, when it did not.
  bool End(double seconds) {
    // Reads the screen until the program and all that it started let go of the terminal (no
    // program writes this text).
    WaitFor("\x01", seconds);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (Running()) {
      if (std::chrono::steady_clock::now() > deadline)
        return false;
      usleep(20000);
    }
    return true;
  }

private:
  std::string raw;

  // The text of what the program wrote: a cursor move forward is as many spaces, line ends are
  // "\n", and every other control sequence (ESC [ ... letter) goes.
  static std::string Plain(const std::string& bytes) {
    std::string text;
    for (size_t i = 0; i < bytes.size(); ++i) {
      if (bytes[i] == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
        size_t end = i + 2;
        while (end < bytes.size() && !isalpha(static_cast<unsigned char>(bytes[end])))
          ++end;
        if (end < bytes.size() && bytes[end] == 'C')
          text.append(std::max(1, atoi(bytes.substr(i + 2, end - i - 2).c_str())), ' ');
        i = end;
      } else if (bytes[i] != '\r') {
        text += bytes[i];
      }
    }
    return text;
  }
};

const std::string Demo = KORVANE_WINDOWS_BIN "/korvane-demo.exe";

TEST(DemoConsole, AloneInItsConsoleItWaitsForAKeyAndKeepsItsExitCode) {
  struct Case {
    std::vector<std::string> Arguments;
    std::string Output;
    int ExitCode;
  } cases[] = {
      {{"--version"}, "korvane-demo " KORVANE_VERSION "\n", 0},
      {{"list", "--bad"}, "usage: korvane-demo", 2},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {"wine", Demo};
    argv.insert(argv.end(), c.Arguments.begin(), c.Arguments.end());
    TerminalRun run(argv);
    ASSERT_TRUE(run.WaitFor(Prompt, 60)) << c.Arguments[0] << ": no prompt in\n" << run.Screen;
    EXPECT_NE(run.Screen.find(c.Output), std::string::npos) << run.Screen;
    EXPECT_LT(run.Screen.find(c.Output), run.Screen.find(Prompt)) << run.Screen;
    // It waits: a second later it still runs, until a key comes.
    usleep(1000000);
    EXPECT_TRUE(run.Running()) << c.Arguments[0] << ": ended without a key\n" << run.Screen;
    ASSERT_EQ(write(run.Terminal, "x", 1), 1);
    ASSERT_TRUE(run.End(30)) << c.Arguments[0] << ": still running after the key\n" << run.Screen;
    EXPECT_EQ(run.ExitCode, c.ExitCode) << c.Arguments[0];
  }
  EXPECT_TRUE(GuideQuotes(std::string("(\"") + Prompt + "\")")) << "the guide does not quote it";
}

TEST(DemoConsole, FromACommandPromptOrThroughAPipeItEndsAtOnce) {
  // Started by a command prompt in the same console: it ends by itself, and says nothing of a
  // key.
  std::string windowsPath = "Z:" + Demo;
  for (char& c : windowsPath)
    c = c == '/' ? '\\' : c;
  {
    TerminalRun run({"wine", "cmd", "/c", windowsPath, "--version"});
    ASSERT_TRUE(run.End(60)) << "it waits in a shared console\n" << run.Screen;
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_NE(run.Screen.find("korvane-demo " KORVANE_VERSION), std::string::npos) << run.Screen;
    EXPECT_EQ(run.Screen.find(Prompt), std::string::npos) << run.Screen;
  }
  // Its output read through a pipe, its input none.
  ProgramRun piped = RunProgram({"wine", Demo, "--version"});
  EXPECT_EQ(piped.ExitCode, 0);
  EXPECT_EQ(piped.Output, "korvane-demo " KORVANE_VERSION "\n");
}

} // namespace
