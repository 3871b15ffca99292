#include "driver/device_init.h"

#include <wchar.h>

#include "link/init_messages.h"
#include "link/requested_id.h"
#include "link/serial_port.h"

namespace {

struct DeviceSearch {
  int32_t RequestedId;
  bool Found;
  wchar_t FoundInstance[InstanceNameChars];
};

bool ChooseCandidate(const DeviceInstance* instance, void* context) {
  DeviceSearch* search = static_cast<DeviceSearch*>(context);
  if (instance->Verdict != InstanceIsCandidate)
    return false;
  if (search->RequestedId < 0) {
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

struct ReopenSearch {
  SessionTarget* Target;
  bool OwnInstancePass; // first the session's own instance alone, then every other one
  wchar_t OwnPath[CandidatePathChars]; // the port tried for the own instance, or empty
  bool OthersSeen;                     // the first walk passed over another candidate
  HANDLE Port;
};

// Opens `path`; with an ID (not negative) keeps it only when the device answers with it. Key
// bytes that the display sent before the open may still wait in the line (and the second byte
// of an earlier answer): they are discarded first, without the drain's wait, so that they are
// not read as the answer.
HANDLE OpenWhenItAnswers(const wchar_t* path, int32_t requestedId) {
  HANDLE port = OpenDevicePort(path);
  if (port == INVALID_HANDLE_VALUE || requestedId < 0)
    return port;
  DiscardPendingInput(port);
  uint16_t id = 0;
  if (QueryDeviceId(port, &id) && id == requestedId)
    return port;
  ClosePort(port);
  return INVALID_HANDLE_VALUE;
}

bool TryCandidate(const DeviceInstance* instance, void* context) {
  ReopenSearch* search = static_cast<ReopenSearch*>(context);
  if (instance->Verdict != InstanceIsCandidate)
    return false;
  bool own = _wcsicmp(instance->KeyName, search->Target->Instance) == 0;
  if (own != search->OwnInstancePass) {
    search->OthersSeen = search->OthersSeen || !own;
    return false;
  }
  if (own)
    wcscpy(search->OwnPath, instance->CandidatePath);
  else if (_wcsicmp(instance->CandidatePath, search->OwnPath) == 0)
    return false; // that port was asked already in this attempt
  search->Port = OpenWhenItAnswers(instance->CandidatePath, search->Target->RequestedId);
  if (search->Port != INVALID_HANDLE_VALUE)
    wcscpy(search->Target->Instance, instance->KeyName);
  return own || search->Port != INVALID_HANDLE_VALUE;
}

char* Fail(unsigned char* ok, const char* text) {
  if (ok)
    *ok = 0;
  return const_cast<char*>(text);
}

} // namespace

char* InitializeDevice(const char* parameters, unsigned char* ok) {
  EndSession();
  DeviceSearch search = {ParseRequestedId(parameters), false, L""};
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
  wcscpy(Target.Instance, search.FoundInstance);
  if (ok)
    *ok = 1;
  return NULL;
}

HANDLE ReopenDevice(SessionTarget* target) {
  HKEY enumerationKey, serialMap;
  char unused[1]; // an attempt reports nothing; the host's last failure text stays as it is
  if (OpenDiscoveryKeys(&enumerationKey, &serialMap, unused, sizeof unused))
    return INVALID_HANDLE_VALUE;
  ReopenSearch search = {target, true, L"", false, INVALID_HANDLE_VALUE};
  wchar_t candidatePath[CandidatePathChars] = L"";
  WalkDeviceInstances(enumerationKey, serialMap, candidatePath, TryCandidate, &search);
  // A first walk that never reached the own instance saw every candidate: the second is needed
  // only when there were others.
  if (search.Port == INVALID_HANDLE_VALUE && (search.OwnPath[0] != L'\0' || search.OthersSeen)) {
    search.OwnInstancePass = false;
    WalkDeviceInstances(enumerationKey, serialMap, candidatePath, TryCandidate, &search);
  }
  RegCloseKey(serialMap);
  RegCloseKey(enumerationKey);
  return search.Port;
}
