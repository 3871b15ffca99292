/*
 * Opens, describes and closes the pty pair behind an emulated port, and manages the symlink that
 * gives it a COM number. OpenPty fills the PtyPair only after both ends are open; HangUpPty may
 * then close the master alone, and ClosePty releases whatever is still held. The link functions
 * work on paths only, so closing a pty leaves its link in place until it is replaced or removed.
 */
#include "emulator/pty_link.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace emulator {

namespace {

std::string ComLinkPath(const std::string& prefix, int number) {
  return prefix + "/dosdevices/com" + std::to_string(number);
}

} // namespace

bool OpenPty(PtyPair& pty, std::string& error) {
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    // The message is built before close, which could overwrite errno.
    error = std::string("cannot open a pty: ") + std::strerror(errno);
    if (master >= 0)
      close(master);
    return false;
  }
  const char* name = ptsname(master);
  int slave = name ? open(name, O_RDWR | O_NOCTTY | O_NONBLOCK) : -1;
  if (slave < 0) {
    error = std::string("cannot open the pty slave: ") + std::strerror(errno);
    close(master);
    return false;
  }
  termios settings;
  if (tcgetattr(slave, &settings) == 0) {
    // Without raw mode the tty would echo the emulator's bytes back to it and translate line ends,
    // so binary data would not pass unchanged.
    cfmakeraw(&settings);
    settings.c_cflag |= CSTOPB;
    cfsetspeed(&settings, B38400);
    tcsetattr(slave, TCSANOW, &settings);
  }
  pty.Master = master;
  pty.SlaveHold = slave;
  pty.SlavePath = name;
  return true;
}

bool DescribeLine(const PtyPair& pty, std::string& settings) {
  termios line;
  if (tcgetattr(pty.SlaveHold, &line) != 0)
    return false;
  static const struct {
    speed_t Code;
    const char* Baud;
  } speeds[] = {{B1200, "1200"},   {B2400, "2400"},   {B4800, "4800"},   {B9600, "9600"},
                {B19200, "19200"}, {B38400, "38400"}, {B57600, "57600"}, {B115200, "115200"}};
  std::string baud = "other";
  for (const auto& speed : speeds) {
    if (cfgetospeed(&line) == speed.Code)
      baud = speed.Baud;
  }
  static const char dataBits[] = {'5', '6', '7', '8'}; // CS5 to CS8
  char parity = !(line.c_cflag & PARENB) ? 'N' : (line.c_cflag & PARODD) ? 'O' : 'E';
  // The CSIZE values are evenly spaced multiples of CS6 on Linux, so the division gives the index:
  // CS5 is 0 and CS8 is 3, which picks '8'.
  settings = baud + " " + dataBits[(line.c_cflag & CSIZE) / CS6] + parity +
             (line.c_cflag & CSTOPB ? '2' : '1');
  return true;
}

void ClosePty(PtyPair& pty) {
  if (pty.SlaveHold >= 0)
    close(pty.SlaveHold);
  if (pty.Master >= 0)
    close(pty.Master);
  // With both set to -1, a second call closes nothing, and no descriptor number reused elsewhere
  // is closed by mistake.
  pty.SlaveHold = pty.Master = -1;
}

void HangUpPty(PtyPair& pty) {
  if (pty.Master >= 0)
    close(pty.Master);
  pty.Master = -1;
}

bool LinkComPort(const std::string& prefix, int number, const std::string& target,
                 std::string& error) {
  // Made beside it and renamed over it, so that a link that cannot be made leaves the old one.
  std::string link = ComLinkPath(prefix, number);
  std::string made = link + ".new";
  // A ".new" link left by an interrupted run would make symlink fail, as it does not replace an
  // existing name.
  unlink(made.c_str());
  if (symlink(target.c_str(), made.c_str()) != 0 || rename(made.c_str(), link.c_str()) != 0) {
    error = "cannot link " + link + ": " + std::strerror(errno);
    unlink(made.c_str());
    return false;
  }
  return true;
}

void UnlinkComPort(const std::string& prefix, int number) {
  unlink(ComLinkPath(prefix, number).c_str());
}

} // namespace emulator
