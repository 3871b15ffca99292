#include "driver/device_init.h"

#include <wchar.h>

#include "driver/trace.h"
#include "link/serial_port.h"
#include "portable/requested_id.h"

namespace {

// A claim object that this process was refused counts as another session's: the trace says so
// (once per name, trace.h).
void TellRefused(const ClaimHolder& holder) {
  if (holder.Error != 0)
    TraceClaimOfAnother(&holder);
}

// Whether any session with an ID lives, telling a refused object of the ID sessions' name.
bool AnyIdSessionLives() {
  ClaimHolder holder;
  bool live = IdSessionsLive(&holder);
  TellRefused(holder);
  return live;
}

// Without an ID, while any session with an ID lives: asks the display on the open `port` for
// its ID, and tells whether it may be another session's: it answered with an ID that another
// session claims, or gave no whole answer (a display of an ID session may be slow to answer
// just after it came back; the next attempt asks again). Key bytes and the rest of an earlier
// answer that wait in the line are discarded first, so that they are not read as the answer.
// `*answer` and `*id` tell what came.
bool AnswersForAnother(HANDLE port, uint16_t* id, ProbeAnswer* answer) {
  DiscardPendingInput(port);
  if (!QueryDeviceId(port, id, answer))
    return true;
  ClaimHolder holder;
  bool claimed = IdIsClaimed(*id, &holder);
  TellRefused(holder);
  return claimed;
}

// Without an ID, at Init and at an attempt: opens `path`, and while any session with an ID
// lives, asks the display for its ID (`*asked`, with `*id` and `*answer`) and closes the port
// again when the display may be another session's. Returns the open port, or
// INVALID_HANDLE_VALUE: not asked, the open failed as `*failure` says.
HANDLE OpenAnyDisplay(const wchar_t* path, Win32Failure* failure, bool* asked, uint16_t* id,
                      ProbeAnswer* answer) {
  *asked = false;
  HANDLE port = OpenDevicePort(path, failure);
  if (port == INVALID_HANDLE_VALUE || !AnyIdSessionLives())
    return port;
  *asked = true;
  if (!AnswersForAnother(port, id, answer))
    return port;
  ClosePort(port);
  return INVALID_HANDLE_VALUE;
}

struct DeviceSearch {
  int32_t RequestedId;
  bool Found;
  wchar_t FoundInstance[InstanceNameChars];
  wchar_t LastCandidate[CandidatePathChars]; // the path of the last candidate seen, or empty
  bool PassedOver;      // without an ID: a candidate was another session's display
  DWORD OpenError;      // without an ID: why the last port that did not open failed, or 0
  HANDLE Port;          // the port of the display found, or invalid
  SessionClaims Claims; // what the walk claimed so far
};

// Without an ID: the first candidate that no other session claims and whose port opens is taken;
// its instance is claimed before the port is opened, and one whose port does not open (another
// program holds it) is passed over. Its candidate line follows the probe line of its ID query.
bool ChooseAnyCandidate(const DeviceInstance* instance, DeviceSearch* search) {
  Claim claim = NULL;
  DeviceInstance judged = *instance;
  judged.Verdict = InstanceOfAnotherSession;
  Win32Failure failure = {NoCallFailed, 0};
  ClaimHolder holder;
  ClaimResult claimed = ClaimInstance(instance->KeyName, &claim, &failure, &holder);
  TellRefused(holder);
  HANDLE port = INVALID_HANDLE_VALUE;
  DWORD openError = 0;
  if (claimed != ClaimOfAnother) {
    bool asked;
    uint16_t id = 0;
    ProbeAnswer answer;
    port = OpenAnyDisplay(instance->CandidatePath, &failure, &asked, &id, &answer);
    if (asked)
      TraceProbe(instance->CandidatePath, &answer, id);
    if (port != INVALID_HANDLE_VALUE) {
      judged.Verdict = InstanceIsCandidate;
    } else if (!asked) {
      judged.Verdict = InstancePortNotOpened;
      openError = search->OpenError = failure.Code;
    }
  }
  TraceCandidate(&judged, openError);
  if (port == INVALID_HANDLE_VALUE) {
    ReleaseClaim(&claim);
    search->PassedOver = search->PassedOver || judged.Verdict == InstanceOfAnotherSession;
    return false;
  }
  if (claimed == ClaimUnavailable)
    TraceClaimUnavailable("the instance", failure.Code);
  search->Port = port;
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
    // The port that answers with the ID is the session's: it is not closed and opened again.
    TraceCandidate(instance);
    uint16_t id = 0;
    ProbeAnswer answer;
    HANDLE port = INVALID_HANDLE_VALUE;
    search->Found =
        ProbeDeviceId(instance->CandidatePath, &id, &answer, &port) && id == search->RequestedId;
    if (search->Found)
      search->Port = port;
    else if (port != INVALID_HANDLE_VALUE)
      ClosePort(port);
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
  uint16_t id = 0;
  ProbeAnswer answer;
  bool asked = false;
  HANDLE port = requestedId < 0 ? OpenAnyDisplay(path, &failure, &asked, &id, &answer)
                                : OpenDevicePort(path, &failure);
  if (port != INVALID_HANDLE_VALUE && requestedId >= 0) {
    DiscardPendingInput(port);
    asked = true;
    if (QueryDeviceId(port, &id, &answer) && id == requestedId)
      return port;
    ClosePort(port);
    port = INVALID_HANDLE_VALUE;
  }
  if (port != INVALID_HANDLE_VALUE)
    return port;
  if (!asked) {
    NoteFailure(search, AttemptOpenFailed, path, failure.Code, 0);
  } else if (AnsweredWhole(answer)) {
    NoteFailure(search, requestedId < 0 ? AttemptOtherId : AttemptWrongAnswer, path, 0, id);
  } else {
    // The line tells why the query was not sent; a failed read of its answer is no answer.
    NoteFailure(search, AttemptNoAnswer, path, answer.QuerySent ? 0 : answer.Failure.Code, 0);
    search->Kept.Unanswered = true;
  }
  return port;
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
  ClaimHolder holder;
  if (search->Target->RequestedId < 0 && !own &&
      ClaimInstance(instance->KeyName, &claim, NULL, &holder) == ClaimOfAnother) {
    TellRefused(holder);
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
  // An ID is claimed before any display is asked for it (an ID above 0xFFFF never matches). An
  // ID that another session claims is in use: its display is not asked, and Init stops with
  // the text of a display that another program uses.
  if (search.RequestedId >= 0 && search.RequestedId <= 0xFFFF) {
    Win32Failure failure;
    ClaimHolder holder;
    ClaimResult claimed =
        ClaimId(static_cast<uint16_t>(search.RequestedId), &search.Claims.Id, &failure, &holder);
    if (claimed == ClaimOfAnother) {
      TraceClaimOfAnother(&holder);
      return Fail(PortBusyText);
    }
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
    if (search.OpenError != 0 || search.PassedOver)
      return FailSearch(&search, PortBusyText, search.OpenError);
    return FailSearch(&search, NoPortsText);
  }
  TraceOpened(search.LastCandidate, search.FoundInstance);
  opened->Port = search.Port;
  opened->Target.RequestedId = search.RequestedId;
  wcscpy(opened->Target.Instance, search.FoundInstance);
  opened->Target.Claims = search.Claims;
  return NULL;
}

OpenedDevice ReopenDevice(const SessionTarget* target) {
  OpenedDevice none = {INVALID_HANDLE_VALUE, *target, false};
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

namespace {

// What the last look found; written under the session lock only.
bool TargetSeen;

bool IsTargetInstance(const DeviceInstance* instance, void* target) {
  TargetSeen =
      instance->Verdict == InstanceIsCandidate &&
      _wcsicmp(instance->KeyName, static_cast<const SessionTarget*>(target)->Instance) == 0;
  return TargetSeen;
}

} // namespace

bool TargetInstancePresent(const SessionTarget* target) {
  TargetSeen = false;
  FindDisplays(IsTargetInstance, const_cast<SessionTarget*>(target));
  return TargetSeen;
}
