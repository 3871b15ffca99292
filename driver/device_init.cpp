#include "driver/device_init.h"

#include <wchar.h>

#include "driver/trace.h"
#include "link/serial_port.h"
#include "protocol/requested_id.h"

namespace {

struct DeviceSearch {
  int32_t RequestedId;
  bool Found;
  wchar_t FoundInstance[InstanceNameChars];
  wchar_t LastCandidate[CandidatePathChars]; // the path of the last candidate seen, or empty
};

bool ChooseCandidate(const DeviceInstance* instance, void* context) {
  DeviceSearch* search = static_cast<DeviceSearch*>(context);
  TraceCandidate(instance);
  if (instance->Verdict != InstanceIsCandidate)
    return false;
  wcscpy(search->LastCandidate, instance->CandidatePath);
  if (search->RequestedId < 0) {
    search->Found = true;
  } else {
    uint16_t id = 0;
    ProbeAnswer answer;
    search->Found =
        ProbeDeviceId(instance->CandidatePath, &id, &answer) && id == search->RequestedId;
    TraceProbe(instance->CandidatePath, &answer, id);
  }
  if (search->Found)
    wcscpy(search->FoundInstance, instance->KeyName);
  return search->Found;
}

struct ReopenSearch {
  const SessionTarget* Target;
  bool OwnInstancePass; // first the session's own instance alone, then every other one
  wchar_t OwnPath[CandidatePathChars]; // the port tried for the own instance, or empty
  bool OthersSeen;                     // the first walk passed over another candidate
  OpenedDevice Kept;
  wchar_t PortPath[CandidatePathChars]; // the port kept
  // Why the last port tried was not kept, for the trace; AttemptNoCandidate while none was.
  AttemptFailure Failure;
  wchar_t FailedPath[CandidatePathChars];
  DWORD FailedError;
  uint16_t AnsweredId;
};

void NoteFailure(ReopenSearch* search, AttemptFailure failure, const wchar_t* path, DWORD error,
                 uint16_t answeredId) {
  search->Failure = failure;
  wcscpy(search->FailedPath, path);
  search->FailedError = error;
  search->AnsweredId = answeredId;
}

// Opens `path`; with an ID (not negative) keeps it only when the device answers with it. Key
// bytes that the display sent before the open may still wait in the line (and the second byte
// of an earlier answer): they are discarded first, without the drain's wait, so that they are
// not read as the answer.
HANDLE OpenWhenItAnswers(const wchar_t* path, ReopenSearch* search) {
  const int32_t requestedId = search->Target->RequestedId;
  DWORD openError = 0;
  HANDLE port = OpenDevicePort(path, &openError);
  if (port == INVALID_HANDLE_VALUE) {
    NoteFailure(search, AttemptOpenFailed, path, openError, 0);
    return port;
  }
  if (requestedId < 0)
    return port;
  DiscardPendingInput(port);
  uint16_t id = 0;
  ProbeAnswer answer;
  if (QueryDeviceId(port, &id, &answer)) {
    if (id == requestedId)
      return port;
    NoteFailure(search, AttemptWrongAnswer, path, 0, id);
  } else {
    NoteFailure(search, AttemptNoAnswer, path, answer.QueryError, 0);
  }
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
  search->Kept.Port = OpenWhenItAnswers(instance->CandidatePath, search);
  if (search->Kept.Port != INVALID_HANDLE_VALUE) {
    wcscpy(search->PortPath, instance->CandidatePath);
    wcscpy(search->Kept.Target.Instance, instance->KeyName);
  }
  return own || search->Kept.Port != INVALID_HANDLE_VALUE;
}

// A first walk that never reached the own instance saw every candidate: the second is needed
// only when there were others.
bool WalkOthersToo(void* context) {
  ReopenSearch* search = static_cast<ReopenSearch*>(context);
  if (!search->OwnInstancePass || search->Kept.Port != INVALID_HANDLE_VALUE ||
      (search->OwnPath[0] == L'\0' && !search->OthersSeen))
    return false;
  search->OwnInstancePass = false;
  return true;
}

const char* Fail(const char* text, DWORD error = 0) {
  TraceInitFailed(text, error);
  return text;
}

} // namespace

const char* InitializeDevice(const char* parameters, OpenedDevice* opened, char* message,
                             size_t messageBytes) {
  DeviceSearch search = {ParseRequestedId(parameters), false, L"", L""};
  TraceInit(parameters, search.RequestedId);
  DiscoveryStatus status = FindDisplays(ChooseCandidate, &search);
  if (status.Keys != DiscoveryKeysOpened)
    return Fail(KeysFailureText(status, message, messageBytes), static_cast<DWORD>(status.Error));

  if (search.RequestedId >= 0 && !search.Found)
    return Fail(search.LastCandidate[0] != L'\0' ? IdNotFoundText : NoPortsText);
  if (search.LastCandidate[0] == L'\0')
    return Fail(NoPortsText);
  DWORD openError = 0;
  HANDLE port = OpenDevicePort(search.LastCandidate, &openError);
  if (port == INVALID_HANDLE_VALUE)
    return Fail(PortBusyText, openError);
  TraceOpened(search.LastCandidate, search.FoundInstance);
  opened->Port = port;
  opened->Target.RequestedId = search.RequestedId;
  wcscpy(opened->Target.Instance, search.FoundInstance);
  return NULL;
}

OpenedDevice ReopenDevice(const SessionTarget* target) {
  OpenedDevice none = {INVALID_HANDLE_VALUE, *target};
  ReopenSearch search = {target, true, L"", false, none, L"", AttemptNoCandidate, L"", 0, 0};
  DiscoveryStatus status = FindDisplays(TryCandidate, &search, WalkOthersToo);
  if (status.Keys != DiscoveryKeysOpened) {
    // The host's last failure text stays as it is: an attempt's own goes only to the trace.
    char message[160];
    TraceAttemptFailed(AttemptKeysUnreadable, NULL,
                       KeysFailureText(status, message, sizeof message),
                       static_cast<DWORD>(status.Error));
    return none;
  }

  if (search.Kept.Port != INVALID_HANDLE_VALUE)
    TraceReopened(search.PortPath, search.Kept.Target.Instance);
  else if (search.Failure != AttemptNoCandidate)
    TraceAttemptFailed(search.Failure, search.FailedPath, NULL, search.FailedError,
                       search.AnsweredId, static_cast<uint32_t>(target->RequestedId));
  else if (target->RequestedId >= 0)
    TraceAttemptFailed(AttemptInstanceMissing, target->Instance, NULL, 0);
  else
    TraceAttemptFailed(AttemptNoCandidate, NULL, NULL, 0);
  return search.Kept;
}
