/*
 * Serves the emulator's text control protocol on a loopback socket and runs the devices from the
 * same poll loop. Each pass feeds waiting device input first, then the timers, then the clients'
 * command lines, and accepts a new client last. RunControlCommand turns a line into a change of
 * the shared Emulator and a reply. Nothing here takes a lock, because commands, input and timers
 * take turns in that loop. The quit command only sets a flag, so the pass that read it still
 * finishes before devices and sockets are closed.
 */
#include "emulator/control_server.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "emulator/screen_commands.h"

namespace emulator {

namespace {

// Two uppercase digits per byte without separators, high half first: the bytes 0x0A 0xFE give
// "0AFE".
std::string ToHex(const std::vector<uint8_t>& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  for (uint8_t b : bytes) {
    text += digits[b >> 4];
    text += digits[b & 0xF];
  }
  return text;
}

// Reads two digits per byte. Empty text succeeds with no bytes, so a caller that needs some must
// check for itself. On a bad pair it returns false with the pairs before it already in `bytes`.
bool FromHex(const std::string& text, std::vector<uint8_t>& bytes) {
  if (text.size() % 2 != 0)
    return false;
  bytes.clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    char pair[3] = {text[i], text[i + 1], 0};
    char* end = nullptr;
    unsigned long value = std::strtoul(pair, &end, 16);
    // strtoul stops at the first character that is no hex digit, so for "4G" `end` points at the G
    // and the pair is refused.
    if (*end != '\0')
      return false;
    bytes.push_back(static_cast<uint8_t>(value));
  }
  return true;
}

// Takes decimal digits only, so a sign or a space is refused. The limit of 8 digits keeps the
// largest value, 99999999, within an int for atoi; "0" fails the last test.
bool ParseCom(const std::string& text, int& com) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 8)
    return false;
  com = std::atoi(text.c_str());
  return com > 0;
}

// plug <com> [answer mode] [size=<rows>x<columns>]
std::string Plug(Emulator& emulator, int com, const std::string& argument) {
  std::istringstream words(argument);
  std::string word, answer = "silent";
  int rows = 4, columns = 20;
  // The words may come in either order; when a kind is repeated, the last one counts.
  while (words >> word) {
    if (word.compare(0, 5, "size=") == 0) {
      if (!ParseGeometry(word.substr(5), rows, columns))
        return "error bad size: " + word.substr(5);
    } else {
      answer = word;
    }
  }
  // The mode is checked before the pty is opened, so a bad word leaves nothing to undo.
  AnswerMode mode;
  if (!ParseAnswerMode(answer, mode))
    return "error bad answer mode: " + answer;
  EmulatedDevice device;
  device.Com = com;
  device.Core.Answer = mode;
  device.Core.Screen = MakeScreen(rows, columns);
  std::string error;
  // OpenPty comes first because the link needs its SlavePath. If either step fails, the new pty is
  // closed and the entry for this COM number in Devices is left as it was.
  if (!OpenPty(device.Pty, error) ||
      !LinkComPort(emulator.Prefix, com, device.Pty.SlavePath, error)) {
    ClosePty(device.Pty);
    return "error " + error;
  }
  // Only now that the new display is linked in does the one it replaces go.
  auto existing = emulator.Devices.find(com);
  if (existing != emulator.Devices.end()) {
    Vanish(existing->second);
    ClosePty(existing->second.Pty);
  }
  // Copied before the move below, after which `device` can no longer be relied on to hold the
  // path.
  std::string slave = device.Pty.SlavePath;
  emulator.Devices[com] = std::move(device);
  return "ok " + slave;
}

} // namespace

// The order of the tests is part of the protocol: ping and quit need no COM number; plug, linkto,
// remove and present work without a device; the screen commands, bytes, clear and unplug need one
// but accept it unplugged; the rest need it present.
std::string RunControlCommand(Emulator& emulator, const std::string& line, Clock::time_point now) {
  std::istringstream words(line);
  std::string verb, comText, argument;
  words >> verb >> comText;
  // The argument is the rest of the line with its inner spaces, which the verbs split for
  // themselves. It stays empty when nothing follows the COM number.
  std::getline(words >> std::ws, argument);
  if (verb == "ping")
    return "ok";
  if (verb == "quit") {
    emulator.Quit = true;
    return "ok";
  }
  int com = 0;
  if (!ParseCom(comText, com))
    return "error usage: <command> <com number> [argument]";
  if (verb == "plug")
    return Plug(emulator, com, argument);
  if (verb == "linkto") {
    // A COM link to something that is no emulated device, such as /dev/null.
    std::string error;
    return LinkComPort(emulator.Prefix, com, argument, error) ? "ok" : "error " + error;
  }
  if (verb == "remove") {
    auto found = emulator.Devices.find(com);
    if (found != emulator.Devices.end()) {
      Vanish(found->second);
      ClosePty(found->second.Pty);
      emulator.Devices.erase(found);
    }
    // Done even when no device was found, so that remove also takes away a link made by linkto.
    UnlinkComPort(emulator.Prefix, com);
    return "ok";
  }
  auto found = emulator.Devices.find(com);
  if (verb == "present")
    return found != emulator.Devices.end() && found->second.Present() ? "ok yes" : "ok no";
  if (found == emulator.Devices.end())
    return "error no device on COM" + comText;
  EmulatedDevice& device = found->second;
  std::string reply;
  if (RunScreenCommand(device, verb, argument, reply))
    return reply;
  if (verb == "bytes")
    return "ok " + ToHex(device.Core.Received);
  if (verb == "clear") {
    device.Core.Received.clear();
    device.Core.Events.clear();
    return "ok";
  }
  if (verb == "unplug") {
    Vanish(device);
    return "ok";
  }
  if (!device.Present())
    return "error COM" + comText + " is unplugged";
  if (verb == "answer") {
    AnswerMode mode;
    if (!ParseAnswerMode(argument, mode))
      return "error bad answer mode: " + argument;
    device.Core.Answer = mode;
    return "ok";
  }
  if (verb == "send") {
    // send <com> <hex bytes> [after <ms>]
    std::istringstream parts(argument);
    std::string hex, after;
    int delay = 0;
    // Without the "after" part the delay stays 0 and the bytes go out at once instead of being
    // scheduled.
    parts >> hex >> after >> delay;
    std::vector<uint8_t> bytes;
    if (!FromHex(hex, bytes) || (!after.empty() && after != "after"))
      return "error usage: send <com> <hex bytes> [after <ms>]";
    if (delay == 0)
      SendNow(device, bytes);
    else
      ScheduleBytes(device.Core, ToDeviceTime(now) + delay, bytes);
    return "ok";
  }
  if (verb == "keys") {
    // keys <com> <ms>=<hex bytes> ...: each group of bytes goes out that long from now.
    std::istringstream parts(argument);
    // The groups are collected first and scheduled only when all have parsed, so a bad group
    // leaves none of them queued.
    std::vector<ScheduledBytes> keys;
    std::string key;
    while (parts >> key) {
      size_t equals = key.find('=');
      std::string delay = key.substr(0, equals);
      std::vector<uint8_t> bytes;
      if (equals == std::string::npos || delay.empty() || delay.size() > 7 ||
          delay.find_first_not_of("0123456789") != std::string::npos ||
          !FromHex(key.substr(equals + 1), bytes) || bytes.empty())
        return "error usage: keys <com> <ms>=<hex bytes> ...";
      // Each delay counts from the arrival of the command, not from the group before: "100=41
      // 250=42" sends the second byte 150 ms after the first. Seven digits at most keep atoi
      // within an int.
      keys.push_back({ToDeviceTime(now) + std::atoi(delay.c_str()), bytes});
    }
    if (keys.empty())
      return "error usage: keys <com> <ms>=<hex bytes> ...";
    for (const ScheduledBytes& k : keys)
      ScheduleBytes(device.Core, k.When, k.Bytes);
    return "ok";
  }
  if (verb == "stream") {
    if (argument != "on" && argument != "off")
      return "error usage: stream <com> on|off";
    device.Core.Streaming = argument == "on";
    device.Core.NextStreamAt = ToDeviceTime(now);
    return "ok";
  }
  if (verb == "line") {
    std::string settings;
    return DescribeLine(device.Pty, settings) ? "ok " + settings
                                              : "error " + std::string(strerror(errno));
  }
  if (verb == "stall") {
    if (argument != "on" && argument != "off")
      return "error usage: stall <com> on|off";
    // ServeControl leaves a stalled device out of its poll, so bytes written to it wait in the pty
    // until the stall is turned off. The device still counts as present and its timers still run.
    device.Stalled = argument == "on";
    return "ok";
  }
  if (verb == "vanish") {
    // vanish <com> bytes <n> | ms <t>
    std::istringstream parts(argument);
    std::string unit;
    // A missing number leaves -1, which the test below refuses; 0 is allowed.
    long amount = -1;
    parts >> unit >> amount;
    if (amount < 0 || (unit != "bytes" && unit != "ms"))
      return "error usage: vanish <com> bytes <n> | ms <t>";
    if (unit == "bytes") {
      // Stored as a total, not as a remainder: with 100 bytes in Received, "bytes 20" sets 120.
      device.VanishAfterBytes = static_cast<long>(device.Core.Received.size()) + amount;
    } else {
      device.VanishAtSet = true;
      device.VanishAt = now + std::chrono::milliseconds(amount);
    }
    return "ok";
  }
  if (verb == "lock" || verb == "unlock") {
    // Without the DAC capabilities, the owner cannot open a mode-000 node either: the port
    // then fails to open as one held by another program does.
    mode_t mode = verb == "lock" ? 0 : 0620;
    // chmod acts on later opens only; a program that already has the port open keeps it.
    return chmod(device.Pty.SlavePath.c_str(), mode) == 0 ? "ok"
                                                          : "error " + std::string(strerror(errno));
  }
  return "error unknown command: " + verb;
}

int ServeControl(Emulator& emulator, int port, const std::string& portFile) {
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  int yes = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 8) != 0) {
    std::perror("korvane-emulator: control socket");
    return 1;
  }
  // Reads back the bound port, which the system chooses when `port` is 0.
  socklen_t length = sizeof address;
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  if (!portFile.empty()) {
    // Written under another name and then renamed, so that a reader waiting for the port file
    // never finds it half written. The socket already listens by then.
    std::string temporary = portFile + ".tmp";
    FILE* file = std::fopen(temporary.c_str(), "w");
    if (!file) {
      std::perror("korvane-emulator: port file");
      return 1;
    }
    std::fprintf(file, "%d\n", ntohs(address.sin_port));
    std::fclose(file);
    std::rename(temporary.c_str(), portFile.c_str());
  }

  struct Client {
    int Fd;
    std::string Pending;
  };
  std::vector<Client> clients;
  while (!emulator.Quit) {
    // Rebuilt on each pass in a fixed order: the listener, the clients, then the polled devices.
    // The code below finds its entries by position, so with two clients the first device is at
    // index 3.
    std::vector<pollfd> fds;
    fds.push_back({listener, POLLIN, 0});
    for (const Client& c : clients)
      fds.push_back({c.Fd, POLLIN, 0});
    std::vector<int> polledComs;
    for (auto& [com, device] : emulator.Devices) {
      if (device.Present() && !device.Stalled) {
        fds.push_back({device.Pty.Master, POLLIN, 0});
        polledComs.push_back(com);
      }
    }
    auto now = Clock::now();
    // A pass waits about 100 ms at most unless NextDeadline moves the deadline.
    auto deadline = now + std::chrono::milliseconds(100);
    for (auto& entry : emulator.Devices)
      deadline = NextDeadline(entry.second, deadline);
    int timeout = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count());
    // A negative timeout would make poll wait without limit, so a deadline already past becomes 0.
    poll(fds.data(), fds.size(), timeout < 0 ? 0 : timeout);

    size_t base = 1 + clients.size();
    // Must run before the client commands: a remove there could erase a device that polledComs
    // still names, and operator[] would then create an empty one.
    for (size_t i = 0; i < polledComs.size(); ++i) {
      if (fds[base + i].revents & POLLIN)
        ServiceInput(emulator.Devices[polledComs[i]]);
    }
    now = Clock::now();
    for (auto& entry : emulator.Devices)
      ServiceTimers(entry.second, now);

    for (size_t i = 0; i < clients.size();) {
      if (!(fds[1 + i].revents & (POLLIN | POLLHUP | POLLERR))) {
        ++i;
        continue;
      }
      char buffer[4096];
      ssize_t n = read(clients[i].Fd, buffer, sizeof buffer);
      if (n <= 0) {
        close(clients[i].Fd);
        clients.erase(clients.begin() + static_cast<long>(i));
        // The entry is erased together with the client, so that index 1 + i still belongs to
        // client i for those after it.
        fds.erase(fds.begin() + 1 + static_cast<long>(i));
        continue;
      }
      clients[i].Pending.append(buffer, static_cast<size_t>(n));
      size_t end;
      // TCP keeps no line boundaries: one read may hold several commands or part of one. After
      // "ping\nple" the ping is answered and "ple" waits in Pending for the rest.
      while ((end = clients[i].Pending.find('\n')) != std::string::npos) {
        std::string line = clients[i].Pending.substr(0, end);
        clients[i].Pending.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r')
          line.pop_back();
        std::string reply = RunControlCommand(emulator, line, Clock::now()) + "\n";
        ssize_t ignored = write(clients[i].Fd, reply.data(), reply.size());
        (void)ignored;
      }
      ++i;
    }
    // Accepted after the client loop, because a new client has no entry in this pass's `fds`.
    if (fds[0].revents & POLLIN) {
      int client = accept(listener, nullptr, nullptr);
      if (client >= 0)
        clients.push_back({client, ""});
    }
  }
  for (auto& entry : emulator.Devices) {
    Vanish(entry.second);
    ClosePty(entry.second.Pty);
  }
  for (const Client& c : clients)
    close(c.Fd);
  close(listener);
  return 0;
}

} // namespace emulator
