#include "driver/device_init.h"

#include <wchar.h>

#include "driver/trace.h"
#include "link/init_messages.h"
#include "link/requested_id.h"
#include "link/serial_port.h"

namespace {

struct DeviceSearch {
  int32_t RequestedId;
  const wchar_t* Instance; // when not null, only this instance will do, and nothing is probed
  bool Found;
  wchar_t FoundInstance[InstanceNameChars];
  bool Traced;    // Init's walk: every instance and probe is traced
  LONG KeysError; // the registry's error code when the discovery keys did not open
};

bool ChooseCandidate(const DeviceInstance* instance, void* context) {
  DeviceSearch* search = static_cast<DeviceSearch*>(context);
  if (search->Traced)
    TraceCandidate(instance);
  if (instance->Verdict != InstanceIsCandidate)
    return false;
  if (search->Instance) {
    search->Found = _wcsicmp(instance->KeyName, search->Instance) == 0;
  } else if (search->RequestedId < 0) {
    search->Found = true;
  } else {
    uint16_t id = 0;
    ProbeAnswer answer;
    search->Found =
        ProbeDeviceId(instance->CandidatePath, &id, &answer) && id == search->RequestedId;
    if (search->Traced)
      TraceProbe(instance->CandidatePath, &answer, id);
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
  const char* failure =
      OpenDiscoveryKeys(&enumerationKey, &serialMap, message, messageBytes, &search->KeysError);
  if (failure)
    return failure;
  WalkDeviceInstances(enumerationKey, serialMap, candidatePath, ChooseCandidate, search);
  RegCloseKey(serialMap);
  RegCloseKey(enumerationKey);
  return NULL;
}

char* Fail(unsigned char* ok, const char* text, DWORD error = 0) {
  TraceInitFailed(text, error);
  if (ok)
    *ok = 0;
  return const_cast<char*>(text);
}

} // namespace

char* InitializeDevice(const char* parameters, unsigned char* ok) {
  EndSession();
  DeviceSearch search = {ParseRequestedId(parameters), NULL, false, L"", true, 0};
  TraceInit(parameters, search.RequestedId);
  wchar_t candidatePath[CandidatePathChars] = L"";
  const char* failure = SearchDevice(&search, candidatePath, MessageBuffer, sizeof MessageBuffer);
  if (failure)
    return Fail(ok, failure, static_cast<DWORD>(search.KeysError));

  if (search.RequestedId >= 0 && !search.Found)
    return Fail(ok, candidatePath[0] != L'\0' ? IdNotFoundText : NoPortsText);
  if (candidatePath[0] == L'\0')
    return Fail(ok, NoPortsText);
  DWORD openError = 0;
  PortHandle = OpenDevicePort(candidatePath, &openError);
  if (PortHandle == INVALID_HANDLE_VALUE)
    return Fail(ok, PortBusyText, openError);
  TraceOpened(candidatePath, search.FoundInstance);
  Target.RequestedId = search.RequestedId;
  if (search.RequestedId >= 0)
    wcscpy(Target.Instance, search.FoundInstance);
  if (ok)
    *ok = 1;
  return NULL;
}

HANDLE ReopenDevice(const SessionTarget* target) {
  DeviceSearch search = {target->RequestedId,
                         target->RequestedId >= 0 ? target->Instance : NULL,
                         false,
                         L"",
                         false,
                         0};
  wchar_t candidatePath[CandidatePathChars] = L"";
  // The host's last failure text stays as it is: an attempt's own goes only to the trace.
  char message[160];
  if (const char* failure = SearchDevice(&search, candidatePath, message, sizeof message)) {
    TraceAttemptFailed(AttemptKeysUnreadable, NULL, failure, static_cast<DWORD>(search.KeysError));
    return INVALID_HANDLE_VALUE;
  }
  if (!search.Found) {
    if (search.Instance)
      TraceAttemptFailed(AttemptInstanceMissing, search.Instance, NULL, 0);
    else
      TraceAttemptFailed(AttemptNoCandidate, NULL, NULL, 0);
    return INVALID_HANDLE_VALUE;
  }
  DWORD openError = 0;
  HANDLE port = OpenDevicePort(candidatePath, &openError);
  if (port == INVALID_HANDLE_VALUE)
    TraceAttemptFailed(AttemptOpenFailed, candidatePath, NULL, openError);
  else
    TraceReopened(candidatePath, search.FoundInstance);
  return port;
}
