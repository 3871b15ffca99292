#include "driver/device_init.h"

#include <wchar.h>

#include "driver/trace.h"
#include "link/serial_port.h"
#include "portable/requested_id.h"

namespace {

// Without an ID, while any session with an ID lives: asks the display on the open `port` for
// its ID, and tells whether it may be another session's: it answered with an ID that another
// session claims, or gave no whole answer (a display of an ID session may be slow to answer
// just after it came back; the next attempt asks again). Key bytes and the rest of an earlier
// answer that wait in the line are discarded first, so that they are not read as the answer.
// `*answer` and `*id` tell what came.
bool AnswersForAnother(HANDLE port, uint16_t* id, ProbeAnswer* answer) {
  DiscardPendingInput(port);
  return !QueryDeviceId(port, id, answer) || IdIsClaimed(*id);
}

struct DeviceSearch {
  int32_t RequestedId;
  bool Found;
  wchar_t FoundInstance[InstanceNameChars];
  wchar_t LastCandidate[CandidatePathChars]; // the path of the last candidate seen, or empty
  bool IdOfAnother;                          // with an ID: another live session claims it
  bool PassedOver;      // without an ID: a candidate was another session's display
  HANDLE Port;          // without an ID: the port opened to ask for the ID, or invalid
  SessionClaims Claims; // what the walk claimed so far
};

// Without an ID: the first candidate that no other session claims is taken; its instance is
// claimed before a byte goes to it. Its candidate line follows the probe line of its ID query.
bool ChooseAnyCandidate(const DeviceInstance* instance, DeviceSearch* search) {
  Claim claim = NULL;
  DeviceInstance judged = *instance;
  Win32Failure failure;
  ClaimResult claimed = ClaimInstance(instance->KeyName, &claim, &failure);
  if (claimed == ClaimOfAnother)
    judged.Verdict = InstanceOfAnotherSession;
  if (IdSessionsLive() && judged.Verdict == InstanceIsCandidate) {
    HANDLE port = OpenDevicePort(instance->CandidatePath);
    if (port != INVALID_HANDLE_VALUE) {
      uint16_t id = 0;
      ProbeAnswer answer;
      if (AnswersForAnother(port, &id, &answer)) {
        ClosePort(port);
        judged.Verdict = InstanceOfAnotherSession;
      } else {
        search->Port = port;
      }
      TraceProbe(instance->CandidatePath, &answer, id);
    }
  }
  TraceCandidate(&judged);
  if (judged.Verdict != InstanceIsCandidate) {
    ReleaseClaim(&claim);
    search->PassedOver = true;
    return false;
  }
  if (claimed == ClaimUnavailable)
    TraceClaimUnavailable("the instance", failure.Code);
  search->Claims.Instance = claim;
  return true;
}

bool ChooseCandidate(const DeviceInstance* instance, void* context) {
  DeviceSearch* search = static_cast<DeviceSearch*>(context);
  if (instance->Verdict != InstanceIsCandidate) {
    TraceCandidate(instance);
    return false;
  }
  if (search->RequestedId < 0) {
    search->Found = ChooseAnyCandidate(instance, search);
  } else {
    TraceCandidate(instance);
    uint16_t id = 0;
    ProbeAnswer answer;
    search->Found = ProbeDeviceId(instance->CandidatePath, &id, &answer) &&
                    id == search->RequestedId && !search->IdOfAnother;
    TraceProbe(instance->CandidatePath, &answer, id);
  }
  if (search->RequestedId >= 0 || search->Found)
    wcscpy(search->LastCandidate, instance->CandidatePath);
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
  Win32Failure failure;
  HANDLE port = OpenDevicePort(path, &failure);
  if (port == INVALID_HANDLE_VALUE) {
    NoteFailure(search, AttemptOpenFailed, path, failure.Code, 0);
    return port;
  }
  uint16_t id = 0;
  ProbeAnswer answer;
  if (requestedId < 0) {
    if (!IdSessionsLive() || !AnswersForAnother(port, &id, &answer))
      return port;
    NoteFailure(search, AttemptOtherId, path, 0, id);
    ClosePort(port);
    return INVALID_HANDLE_VALUE;
  }
  DiscardPendingInput(port);
  if (QueryDeviceId(port, &id, &answer)) {
    if (id == requestedId)
      return port;
    NoteFailure(search, AttemptWrongAnswer, path, 0, id);
  } else {
    // The line tells why the query was not sent; a failed read of its answer is no answer.
    NoteFailure(search, AttemptNoAnswer, path, answer.QuerySent ? 0 : answer.Failure.Code, 0);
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
  // Without an ID, another instance is claimed before a byte goes to it; the session's own
  // instance is its claim already.
  Claim claim = NULL;
  if (search->Target->RequestedId < 0 && !own &&
      ClaimInstance(instance->KeyName, &claim) == ClaimOfAnother) {
    NoteFailure(search, AttemptOtherInstance, instance->KeyName, 0, 0);
    return false;
  }
  search->Kept.Port = OpenWhenItAnswers(instance->CandidatePath, search);
  if (search->Kept.Port == INVALID_HANDLE_VALUE) {
    ReleaseClaim(&claim);
    return own;
  }
  wcscpy(search->PortPath, instance->CandidatePath);
  wcscpy(search->Kept.Target.Instance, instance->KeyName);
  if (search->Target->RequestedId < 0 && !own) {
    ReleaseClaim(&search->Kept.Target.Claims.Instance);
    search->Kept.Target.Claims.Instance = claim;
  }
  return true;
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

// Ends the search's claims and its open port, and fails with `text`.
const char* FailSearch(DeviceSearch* search, const char* text, DWORD error = 0) {
  if (search->Port != INVALID_HANDLE_VALUE)
    ClosePort(search->Port);
  ReleaseClaims(&search->Claims);
  return Fail(text, error);
}

} // namespace

void ReleaseClaims(SessionClaims* claims) {
  ReleaseClaim(&claims->Instance);
  ReleaseClaim(&claims->Id);
  ReleaseClaim(&claims->IdSessions);
}

const char* InitializeDevice(const char* parameters, OpenedDevice* opened, char* message,
                             size_t messageBytes) {
  DeviceSearch search = {};
  search.RequestedId = ParseRequestedId(parameters);
  search.Port = INVALID_HANDLE_VALUE;
  TraceInit(parameters, search.RequestedId);
  // An ID is claimed before any display is asked for it (an ID above 0xFFFF never matches).
  if (search.RequestedId >= 0 && search.RequestedId <= 0xFFFF) {
    Win32Failure failure;
    ClaimResult claimed =
        ClaimId(static_cast<uint16_t>(search.RequestedId), &search.Claims.Id, &failure);
    search.IdOfAnother = claimed == ClaimOfAnother;
    if (claimed == ClaimUnavailable)
      TraceClaimUnavailable("the ID", failure.Code);
    JoinIdSessions(&search.Claims.IdSessions);
  }
  Win32Failure failure;
  DiscoveryKeys keys = FindDisplays(ChooseCandidate, &search, NULL, &failure);
  if (keys != DiscoveryKeysOpened)
    return FailSearch(&search, KeysFailureText(keys, failure, message, messageBytes), failure.Code);

  if (!search.Found) {
    if (search.RequestedId >= 0 && search.LastCandidate[0] != L'\0')
      return FailSearch(&search, IdNotFoundText);
    return FailSearch(&search, search.PassedOver ? PortBusyText : NoPortsText);
  }
  HANDLE port = search.Port;
  search.Port = INVALID_HANDLE_VALUE;
  if (port == INVALID_HANDLE_VALUE)
    port = OpenDevicePort(search.LastCandidate, &failure);
  if (port == INVALID_HANDLE_VALUE)
    return FailSearch(&search, PortBusyText, failure.Code);
  TraceOpened(search.LastCandidate, search.FoundInstance);
  opened->Port = port;
  opened->Target.RequestedId = search.RequestedId;
  wcscpy(opened->Target.Instance, search.FoundInstance);
  opened->Target.Claims = search.Claims;
  return NULL;
}

OpenedDevice ReopenDevice(const SessionTarget* target) {
  OpenedDevice none = {INVALID_HANDLE_VALUE, *target};
  ReopenSearch search = {target, true, L"", false, none, L"", AttemptNoCandidate, L"", 0, 0};
  Win32Failure failure;
  DiscoveryKeys keys = FindDisplays(TryCandidate, &search, WalkOthersToo, &failure);
  if (keys != DiscoveryKeysOpened) {
    // The host's last failure text stays as it is: an attempt's own goes only to the trace.
    char message[160];
    TraceAttemptFailed(AttemptKeysUnreadable, NULL,
                       KeysFailureText(keys, failure, message, sizeof message), failure.Code);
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
