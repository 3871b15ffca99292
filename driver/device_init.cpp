#include "driver/device_init.h"

#include <wchar.h>

#include "link/init_messages.h"
#include "link/requested_id.h"
#include "link/serial_port.h"

namespace {

struct DeviceSearch {
  int32_t RequestedId;
  const wchar_t* Instance; // when not null, only this instance will do, and nothing is probed
  bool Found;
  wchar_t FoundInstance[InstanceNameChars];
};

bool ChooseCandidate(const DeviceInstance* instance, void* context) {
  DeviceSearch* search = static_cast<DeviceSearch*>(context);
  if (instance->Verdict != InstanceIsCandidate)
    return false;
  if (search->Instance) {
    search->Found = _wcsicmp(instance->KeyName, search->Instance) == 0;
  } else if (search->RequestedId < 0) {
    search->Found = true;
  } else {
    uint16_t id = 0;
    search->Found = ProbeDeviceId(instance->CandidatePath, &id) && id == search->RequestedId;
  }
  if (search->Found)
    wcscpy(search->FoundInstance, instance->KeyName);
  return search->Found;
}

// Walks the registry for `search`. Returns null with `candidatePath` holding the last candidate
// seen (empty when there was none), or the failure text of opening the discovery keys,
// formatted into `message` (`messageBytes` bytes).
const char* SearchDevice(DeviceSearch* search, wchar_t* candidatePath, char* message,
                         size_t messageBytes) {
  HKEY enumerationKey, serialMap;
  const char* failure = OpenDiscoveryKeys(&enumerationKey, &serialMap, message, messageBytes);
  if (failure)
    return failure;
  WalkDeviceInstances(enumerationKey, serialMap, candidatePath, ChooseCandidate, search);
  RegCloseKey(serialMap);
  RegCloseKey(enumerationKey);
  return NULL;
}

char* Fail(unsigned char* ok, const char* text) {
  if (ok)
    *ok = 0;
  return const_cast<char*>(text);
}

} // namespace

char* InitializeDevice(const char* parameters, unsigned char* ok) {
  EndSession();
  DeviceSearch search = {ParseRequestedId(parameters), NULL, false, L""};
  wchar_t candidatePath[CandidatePathChars] = L"";
  const char* failure = SearchDevice(&search, candidatePath, MessageBuffer, sizeof MessageBuffer);
  if (failure)
    return Fail(ok, failure);

  if (search.RequestedId >= 0 && !search.Found)
    return Fail(ok, candidatePath[0] != L'\0' ? IdNotFoundText : NoPortsText);
  if (candidatePath[0] == L'\0')
    return Fail(ok, NoPortsText);
  PortHandle = OpenDevicePort(candidatePath);
  if (PortHandle == INVALID_HANDLE_VALUE)
    return Fail(ok, PortBusyText);
  Target.RequestedId = search.RequestedId;
  if (search.RequestedId >= 0)
    wcscpy(Target.Instance, search.FoundInstance);
  if (ok)
    *ok = 1;
  return NULL;
}

HANDLE ReopenDevice(const SessionTarget* target) {
  DeviceSearch search = {target->RequestedId, target->RequestedId >= 0 ? target->Instance : NULL,
                         false, L""};
  wchar_t candidatePath[CandidatePathChars] = L"";
  char unused[1]; // an attempt reports nothing; the host's last failure text stays as it is
  if (SearchDevice(&search, candidatePath, unused, sizeof unused) || !search.Found)
    return INVALID_HANDLE_VALUE;
  return OpenDevicePort(candidatePath);
}
