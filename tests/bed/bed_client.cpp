#include "tests/bed/bed_client.h"

#include <gtest/gtest.h>
#include <png.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Connects on first use and then reuses the socket. Port 0, left by an absent or unreadable
// control.port, ends the test program just as a refused connection does.
int ControlSocket() {
  static int control = -1;
  if (control >= 0)
    return control;
  int port = 0;
  std::ifstream(BedDir() + "/control.port") >> port;
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (port == 0 || connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    std::fprintf(stderr, "cannot reach the emulator's control line (port %d)\n", port);
    std::exit(2);
  }
  control = s;
  return control;
}

void Wine(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "wine");
  ProgramRun run = RunProgram(arguments);
  // The message reads up to arguments[3], so callers have to pass at least three arguments after
  // "wine".
  EXPECT_EQ(run.ExitCode, 0) << arguments[1] << " " << arguments[2] << " " << arguments[3];
}

} // namespace

std::string BedDir() {
  const char* dir = std::getenv("KORVANE_BED");
  if (!dir) {
    std::fprintf(stderr, "KORVANE_BED is not set: run the test bed tests through ctest\n");
    std::exit(2);
  }
  return dir;
}

std::string BedPrefix() {
  return BedDir() + "/prefix";
}

std::string Emulator(const std::string& command) {
  int s = ControlSocket();
  std::string line = command + "\n";
  EXPECT_EQ(send(s, line.data(), line.size(), 0), static_cast<ssize_t>(line.size()));
  std::string reply;
  char c;
  while (recv(s, &c, 1, 0) == 1 && c != '\n')
    reply += c;
  if (reply.compare(0, 2, "ok") != 0) {
    ADD_FAILURE() << "emulator: " << command << " -> " << reply;
    return "";
  }
  return reply.size() > 3 ? reply.substr(3) : "";
}

ProgramRun RunProgram(const std::vector<std::string>& argv, bool quiet, double seconds) {
  RunningProgram program = StartProgram(argv, quiet);
  return FinishProgram(program, seconds);
}

RunningProgram::RunningProgram(RunningProgram&& other) noexcept
    : Pid(other.Pid), Pipe(other.Pipe), Name(std::move(other.Name)),
      Output(std::move(other.Output)) {
  // Without this the destructor of the moved-from object would kill the program that now belongs
  // here.
  other.Pid = -1;
  other.Pipe = -1;
}

RunningProgram& RunningProgram::operator=(RunningProgram&& other) noexcept {
  if (this != &other) {
    // The program held until now is ended before its Pid and Pipe are overwritten, since nothing
    // else could reach it afterwards.
    KillProgram(*this);
    Pid = other.Pid;
    Pipe = other.Pipe;
    Name = std::move(other.Name);
    Output = std::move(other.Output);
    other.Pid = -1;
    other.Pipe = -1;
  }
  return *this;
}

RunningProgram::~RunningProgram() {
  KillProgram(*this);
}

void DieWithTestProgram(int test) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != test)
    _exit(127);
}

void ExecProgram(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  _exit(127);
}

RunningProgram StartProgram(const std::vector<std::string>& argv, bool quiet) {
  RunningProgram program;
  for (size_t i = 0; i < argv.size() && i < 3; ++i)
    program.Name += (i ? " " : "") + argv[i].substr(0, 100);
  int output[2];
  if (pipe(output) != 0) {
    ADD_FAILURE() << "pipe";
    return program;
  }
  const pid_t test = getpid();
  pid_t child = fork();
  if (child == 0) {
    // A process group of its own, killed with the test program; no terminal to read from, which
    // a background process group could not read.
    setpgid(0, 0);
    DieWithTestProgram(test);
    int none = open("/dev/null", O_RDONLY);
    if (none >= 0 && none != STDIN_FILENO) {
      dup2(none, STDIN_FILENO);
      close(none);
    }
    dup2(output[1], STDOUT_FILENO);
    if (quiet)
      freopen("/dev/null", "w", stderr);
    close(output[0]);
    close(output[1]);
    ExecProgram(argv);
  }
  close(output[1]);
  if (child < 0) {
    ADD_FAILURE() << "fork: " << program.Name;
    close(output[0]);
    return program;
  }
  setpgid(child, child); // as the child does itself, whichever comes first
  program.Pid = child;
  program.Pipe = output[0];
  return program;
}

namespace {

// Reads what is there, waiting up to `ms`; false at the end of the output.
bool ReadSome(RunningProgram& program, int ms) {
  pollfd ready = {program.Pipe, POLLIN, 0};
  // A timeout is not the end of the output, so the caller may try again.
  if (poll(&ready, 1, ms) <= 0)
    return true;
  char buffer[4096];
  ssize_t n = read(program.Pipe, buffer, sizeof buffer);
  // A failed read returns -1: the loop adds nothing and the result is false, as at the end.
  for (ssize_t i = 0; i < n; ++i) {
    if (buffer[i] != '\r')
      program.Output += buffer[i];
  }
  return n > 0;
}

} // namespace

bool WaitForOutput(RunningProgram& program, const std::string& text, double seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  // Searches everything gathered so far, so text that arrived during an earlier wait counts at
  // once.
  while (program.Output.find(text) == std::string::npos) {
    // Waits in slices of 50 ms, so the deadline is checked even while the program prints nothing.
    if (program.Pipe < 0 || std::chrono::steady_clock::now() > deadline || !ReadSome(program, 50))
      return false;
  }
  return true;
}

ProgramRun FinishProgram(RunningProgram& program, double seconds) {
  ProgramRun run;
  if (program.Pid < 0)
    return run;
  // It has ended when its output has (nothing that it started holds it any more) and it has
  // exited.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  int status = 0;
  bool exited = false;
  while (!exited || program.Pipe >= 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << program.Name << " did not end within " << seconds << " s: killed\n"
                    << program.Output;
      // KillProgram leaves Output alone, so what was printed can still be returned.
      KillProgram(program);
      run.Output = program.Output;
      return run;
    }
    if (program.Pipe >= 0 && !ReadSome(program, 100)) {
      close(program.Pipe);
      program.Pipe = -1;
    }
    // WNOHANG keeps this from blocking past the deadline. Once the child is collected it must not
    // be waited for again, hence the flag.
    if (!exited)
      exited = waitpid(program.Pid, &status, WNOHANG) == program.Pid;
    // With the pipe open, the poll in ReadSome paces the loop; once it is closed, this pause keeps
    // the loop from spinning.
    if (!exited && program.Pipe < 0)
      usleep(10000);
  }
  kill(-program.Pid, SIGKILL); // whatever of its process group is left
  program.Pid = -1;
  // A program ended by a signal has no exit code and gives -1.
  run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.Output = program.Output;
  return run;
}

void KillProgram(RunningProgram& program) {
  // A negative argument to kill names a process group. Without this test a Pid of -1 would become
  // 1 and aim at process 1.
  if (program.Pid > 0) {
    kill(-program.Pid, SIGKILL);
    waitpid(program.Pid, nullptr, 0);
    program.Pid = -1;
  }
  if (program.Pipe >= 0) {
    close(program.Pipe);
    program.Pipe = -1;
  }
}

void RegistryAddText(const std::string& key, const std::string& name, const std::string& text) {
  // With /f reg overwrites an existing value without asking; the child's standard input is
  // /dev/null, so nobody could answer.
  Wine({"reg", "add", key, "/v", name, "/t", "REG_SZ", "/d", text, "/f"});
}

void RegistryAddKey(const std::string& key) {
  Wine({"reg", "add", key, "/f"});
}

void RegistryDeleteKey(const std::string& key) {
  // reg fails when the key is not there; that is as good as deleted.
  RunProgram({"wine", "reg", "delete", key, "/f"}, true);
}

void RegistryDeleteValue(const std::string& key, const std::string& name) {
  // The exit code is ignored, so a missing value passes, but a run that exceeds the time limit
  // still fails the test.
  RunProgram({"wine", "reg", "delete", key, "/v", name, "/f"}, true);
}

void RemoveDemoSession(int com) {
  Emulator("remove " + std::to_string(com));
  // Takes every instance below the key, not just the one on this port.
  RegistryDeleteKey(KORVANE_ENUMERATION_KEY_HKLM);
  RegistryDeleteValue("HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM", "\\Device\\korvser0");
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

PngPicture ReadPng(const std::string& path) {
  PngPicture picture;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    ADD_FAILURE() << path << ": " << image.message;
    return picture;
  }
  // Set between the two libpng calls: it makes the second one convert to three bytes a pixel, and
  // PNG_IMAGE_SIZE depends on it. A 2 by 2 picture needs 12 bytes.
  image.format = PNG_FORMAT_RGB;
  std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    ADD_FAILURE() << path << ": " << image.message;
    return picture;
  }
  // Filled in only after a complete read, so a file that fails halfway still reports Width 0.
  picture.Width = image.width;
  picture.Height = image.height;
  picture.Rgb = std::move(pixels);
  return picture;
}
