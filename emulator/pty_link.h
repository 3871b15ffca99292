// The Linux side of an emulated COM port: a pty whose slave a Wine prefix sees as COMn.
#pragma once
#include <string>

namespace emulator {

struct PtyPair {
  int Master = -1;
  int SlaveHold = -1; // kept open so the master never sees a hang-up between driver opens
  std::string SlavePath;
};

// Opens a raw, non-blocking pty pair. Returns false (with `error` set) when it cannot.
bool OpenPty(PtyPair& pty, std::string& error);

void ClosePty(PtyPair& pty);

// Points `<prefix>/dosdevices/com<number>` at `target`, replacing what was there.
bool LinkComPort(const std::string& prefix, int number, const std::string& target,
                 std::string& error);

void UnlinkComPort(const std::string& prefix, int number);

} // namespace emulator
