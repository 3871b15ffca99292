#include "link/claim.h"

#include <wchar.h>

#include "portable/hex_digits.h"

namespace {

// An object name: a namespace, the kind of claim, its key; at most MAX_PATH characters with the
// terminator, as CreateMutexW takes them.
struct ObjectName {
  wchar_t Chars[MAX_PATH];
  size_t Length;
  bool Fits;
};

// Appends `text`, its ASCII letters in upper case when `fold` is set (object names are compared
// with regard to case, registry key names without).
void Append(ObjectName* name, const wchar_t* text, bool fold = false) {
  for (; *text; ++text) {
    if (name->Length + 1 >= MAX_PATH) {
      name->Fits = false;
      return;
    }
    wchar_t c = *text;
    name->Chars[name->Length++] =
        fold && c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c;
  }
  name->Chars[name->Length] = L'\0';
}

const wchar_t* const Namespaces[2] = {L"Global\\", L"Local\\"};

// The name of the claim `what` + `key` in namespace `space` (0 global, 1 local).
ObjectName NameIn(int space, const wchar_t* what, const wchar_t* key) {
  ObjectName name = {{L'\0'}, 0, true};
  Append(&name, Namespaces[space]);
  Append(&name, what);
  Append(&name, key, true);
  return name;
}

// Tells `*holder`, when there is one, that the object `name` makes a claim another session's,
// refused to this process with `error` (0: opened).
void Tell(ClaimHolder* holder, const ObjectName& name, DWORD error) {
  if (holder) {
    wcscpy(holder->Name, name.Chars);
    holder->Error = error;
  }
}

// Whether an object of that name exists, also one that this process may not open.
bool Exists(const ObjectName& name, ClaimHolder* holder) {
  HANDLE object = OpenMutexW(SYNCHRONIZE, FALSE, name.Chars);
  DWORD error = object ? 0 : GetLastError();
  if (object)
    CloseHandle(object);
  else if (error != ERROR_ACCESS_DENIED)
    return false;
  Tell(holder, name, error);
  return true;
}

bool ExistsAnywhere(const wchar_t* what, const wchar_t* key, ClaimHolder* holder) {
  if (holder)
    holder->Error = 0;
  return Exists(NameIn(0, what, key), holder) || Exists(NameIn(1, what, key), holder);
}

// Creates the claim `what` + `key`, in the global namespace where it may, else in the local one.
// An exclusive claim that exists already, in either namespace, is another session's; a shared
// one is joined.
ClaimResult Take(const wchar_t* what, const wchar_t* key, bool shared, Claim* claim,
                 Win32Failure* failure, ClaimHolder* holder) {
  *claim = NULL;
  if (holder)
    holder->Error = 0;
  DWORD error = ERROR_FILENAME_EXCED_RANGE;
  for (int space = 0; space < 2; ++space) {
    ObjectName name = NameIn(space, what, key);
    if (!name.Fits)
      break;
    HANDLE object = CreateMutexW(NULL, FALSE, name.Chars);
    DWORD created = GetLastError();
    if (object) {
      if (!shared && created == ERROR_ALREADY_EXISTS) {
        Tell(holder, name, 0);
        CloseHandle(object);
        return ClaimOfAnother;
      }
      if (!shared && space == 0 && Exists(NameIn(1, what, key), holder)) {
        CloseHandle(object);
        return ClaimOfAnother;
      }
      *claim = object;
      return ClaimTaken;
    }
    error = created;
    // The global object exists but is another user's or a service's, which this process may
    // not open: that is another session's claim.
    if (!shared && created == ERROR_ACCESS_DENIED && Exists(name, holder))
      return ClaimOfAnother;
  }
  ReportFailure(failure, CallCreateMutexW, error);
  return ClaimUnavailable;
}

const wchar_t InstanceClaim[] = L"KORVANE+ instance ";
const wchar_t IdClaim[] = L"KORVANE+ ID ";
const wchar_t IdSessions[] = L"KORVANE+ ID sessions";

// The four hexadecimal digits of `id`.
void HexId(uint16_t id, wchar_t* digits) {
  for (int i = 0; i < 4; ++i)
    digits[i] = static_cast<unsigned char>(HexDigits[(id >> (12 - 4 * i)) & 0xF]);
  digits[4] = L'\0';
}

} // namespace

ClaimResult ClaimInstance(const wchar_t* keyName, Claim* claim, Win32Failure* failure,
                          ClaimHolder* holder) {
  return Take(InstanceClaim, keyName, false, claim, failure, holder);
}

ClaimResult ClaimId(uint16_t id, Claim* claim, Win32Failure* failure, ClaimHolder* holder) {
  wchar_t digits[5];
  HexId(id, digits);
  return Take(IdClaim, digits, false, claim, failure, holder);
}

bool IdIsClaimed(uint16_t id, ClaimHolder* holder) {
  wchar_t digits[5];
  HexId(id, digits);
  return ExistsAnywhere(IdClaim, digits, holder);
}

void JoinIdSessions(Claim* claim, Win32Failure* failure) {
  Take(IdSessions, L"", true, claim, failure, NULL);
}

bool IdSessionsLive(ClaimHolder* holder) {
  return ExistsAnywhere(IdSessions, L"", holder);
}

void ReleaseClaim(Claim* claim) {
  if (*claim) {
    CloseHandle(*claim);
    *claim = NULL;
  }
}
