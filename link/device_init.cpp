/*
 * Picks a display by walking the installed instances with a visitor that shares its search state,
 * then opens the path the walk left behind. Failures come back as text with `*ok` at 0.
 */
#include "link/device_init.h"

#include "driver/state.h"
#include "link/discovery.h"
#include "link/init_messages.h"
#include "link/requested_id.h"
#include "link/serial_port.h"

namespace {

struct DeviceSearch {
  int32_t RequestedId;
  bool Found;
};

bool ChooseCandidate(const DeviceInstance* instance, void* context) {
  DeviceSearch* search = static_cast<DeviceSearch*>(context);
  if (instance->Verdict != InstanceIsCandidate)
    return false;
  // A negative RequestedId takes the first candidate unprobed. Otherwise the display must answer
  // with that ID: bytes 02 01 give 0x0102, matching a request for 258.
  if (search->RequestedId < 0) {
    search->Found = true;
  } else {
    uint16_t id = 0;
    search->Found = ProbeDeviceId(instance->CandidatePath, &id) && id == search->RequestedId;
  }
  return search->Found;
}

char* Fail(unsigned char* ok, const char* text) {
  *ok = 0;
  return const_cast<char*>(text);
}

} // namespace

char* InitializeDevice(const char* parameters, unsigned char* ok) {
  // Ports are opened without sharing, so one still held here would refuse the probe and the open
  // below.
  CloseDevicePort();
  DeviceSearch search = {ParseRequestedId(parameters), false};

  HKEY enumerationKey, serialMap;
  const char* failure =
      OpenDiscoveryKeys(&enumerationKey, &serialMap, MessageBuffer, sizeof MessageBuffer);
  if (failure)
    return Fail(ok, failure);

  wchar_t candidatePath[CandidatePathChars] = L"";
  WalkDeviceInstances(enumerationKey, serialMap, candidatePath, ChooseCandidate, &search);
  RegCloseKey(serialMap);
  RegCloseKey(enumerationKey);

  // After a failed ID search the path may still name a candidate that did not match, so this check
  // must precede the open.
  if (search.RequestedId >= 0 && !search.Found)
    return Fail(ok, candidatePath[0] != L'\0' ? IdNotFoundText : NoPortsText);
  if (candidatePath[0] == L'\0')
    return Fail(ok, NoPortsText);
  PortHandle = OpenDevicePort(candidatePath);
  if (PortHandle == INVALID_HANDLE_VALUE)
    return Fail(ok, PortBusyText);
  *ok = 1;
  return NULL;
}
