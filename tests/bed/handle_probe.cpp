/*
 * Takes a sample of the handle values that the process gives out next, as numbers that can be
 * compared and printed after the handles are closed.
 */
#include "tests/bed/handle_probe.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

bool HandleProbe::operator==(const HandleProbe& other) const {
  return std::equal(Events, Events + ProbeEvents, other.Events) && Key == other.Key;
}

std::ostream& operator<<(std::ostream& out, const HandleProbe& probe) {
  return out << "events 0x" << std::hex << probe.Events[0] << "..0x"
             << probe.Events[ProbeEvents - 1] << ", key 0x" << probe.Key << std::dec;
}

HandleProbe ProbeHandles() {
  HandleProbe probe = {};
  HANDLE events[ProbeEvents];
  for (int i = 0; i < ProbeEvents; ++i) {
    events[i] = CreateEventW(NULL, FALSE, FALSE, NULL);
    probe.Events[i] = reinterpret_cast<uintptr_t>(events[i]);
  }
  HKEY key = NULL;
  RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE", 0, KEY_QUERY_VALUE, &key);
  probe.Key = reinterpret_cast<uintptr_t>(key);
  RegCloseKey(key);
  // The events are closed only when the whole batch and the key have been opened: closed one by
  // one, they could all get the same slot.
  for (HANDLE event : events)
    CloseHandle(event);
  return probe;
}

void PrintProbe(const char* when, const HandleProbe& probe) {
  std::ostringstream text;
  text << probe;
  std::printf("[ handles  ] %-34s %s\n", when, text.str().c_str());
}
