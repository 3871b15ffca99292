// The planted leak of KORVANE-planted-leak.dll, a test-only copy of the driver that the soak
// must catch: the link points the session's calls of ReopenDevice here (ld's --wrap), and the
// first reopen that opens the display leaves one handle open for the rest of the process, as a
// forgotten CloseHandle in the recovery would. One handle in a whole run, so that a soak that
// passes with KORVANE.dll and fails with this copy shows that its measure sees a single leak.
#include "driver/device_init.h"

extern "C" OpenedDevice __real__Z12ReopenDevicePK13SessionTarget(const SessionTarget* target);

extern "C" OpenedDevice __wrap__Z12ReopenDevicePK13SessionTarget(const SessionTarget* target) {
  static bool leaked = false;
  OpenedDevice found = __real__Z12ReopenDevicePK13SessionTarget(target);
  if (found.Port != INVALID_HANDLE_VALUE && !leaked) {
    leaked = true;
    CreateEventW(NULL, FALSE, FALSE, NULL);
  }
  return found;
}
