// The Linux side of an emulated COM port: a pty whose slave a Wine prefix sees as COMn.
#pragma once
#include <string>

namespace emulator {

struct PtyPair {
  int Master = -1;
  int SlaveHold = -1; // kept open so the master never sees a hang-up between driver opens
  std::string SlavePath;
};

// Opens a raw, non-blocking pty pair. Returns false (with `error` set) when it cannot. The line
// starts at 38400 baud and 2 stop bits, not the display's, so that a baud rate or stop bits that
// the driver's side leaves as it found them show in DescribeLine.
bool OpenPty(PtyPair& pty, std::string& error);

// The pty's line settings as the tty keeps them: "<baud> <data bits><parity><stop bits>",
// such as "9600 8N1" (parity N, E or O). Linux keeps the baud rate and stop bits that the slave
// side sets, but always gives a pty 8 data bits and no parity. Returns false (errno set) when
// the settings cannot be read.
bool DescribeLine(const PtyPair& pty, std::string& settings);

void ClosePty(PtyPair& pty);
// The line dies: the master closes, so its node goes and the other side reads a hang-up; the
// slave stays held until ClosePty, so that the pty's number is given to no other line (of this
// emulator, or of another test bed's) while a COM link still names the dead one.
void HangUpPty(PtyPair& pty);

// Points `<prefix>/dosdevices/com<number>` at `target`, replacing what was there; when it
// cannot, what was there stays.
bool LinkComPort(const std::string& prefix, int number, const std::string& target,
                 std::string& error);

void UnlinkComPort(const std::string& prefix, int number);

} // namespace emulator
