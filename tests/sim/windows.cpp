/*
 * Gives a driver module a simulated Windows: Install points the module's import slots at the Sim
 * functions, and these answer from the state of one SimWindows, reached through a global pointer.
 * Each simulated call starts in Enter, which feeds the digest and offers the world a chance to
 * switch threads, and errors go to the calling thread's own LastError. Bytes written to a port
 * pass through Deliver into the emulated display, and its answers come back through
 * SendFromDisplay into the port's input, where ReadFile waits for them. Waits run on the world's
 * virtual clock. Misuse by the driver is added to Breaks.Found, often beside the error that the
 * call returns.
 */
#include "tests/sim/windows.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "tests/bed/image_imports.h"

namespace sim {

// Imported functions carry no context argument, so they find their state here. The SimWindows
// constructor sets it, and it must have run before the first simulated call.
SimWindows* Windows = nullptr;

namespace {

// Folds ASCII letters only, whatever the locale, which gives the registry its case-blind lookups;
// other letters must match exactly.
std::wstring Upper(const std::wstring& text) {
  std::wstring out = text;
  for (wchar_t& c : out)
    if (c >= L'a' && c <= L'z')
      c = static_cast<wchar_t>(c - L'a' + L'A');
  return out;
}

// Each function's number in the digest.
enum CallNumber : uint64_t {
  // The numbers count up from here and go into the digest, so a new call belongs at the end: put
  // in the middle, it would renumber those after it and change the digest of an unchanged run.
  CallRegOpenKeyExW = 1,
  CallRegEnumKeyExW,
  CallRegEnumValueW,
  CallRegQueryValueExW,
  CallRegCloseKey,
  CallCreateFileW,
  CallCloseHandle,
  CallGetCommState,
  CallSetCommState,
  CallGetCommTimeouts,
  CallSetCommTimeouts,
  CallPurgeComm,
  CallWriteFile,
  CallFlushFileBuffers,
  CallReadFile,
  CallCreateMutexW,
  CallOpenMutexW,
  CallOutputDebugStringW,
  CallGetLastError,
  CallGetTickCount,
  CallSleep,
  CallAcquireSRWLockExclusive,
  CallReleaseSRWLockExclusive,
  CallSleepConditionVariableSRW,
  CallWakeAllConditionVariable,
  CallCreateEventW,
};

// Outside a simulated thread there is nowhere to keep the error, and the call does nothing.
void SetError(DWORD error) {
  if (Thread* t = Windows->TheWorld.Current())
    t->LastError = error;
}

// The locks and condition variables, by address, of the process that first used them.
struct LockState {
  // Null while the lock is free.
  Thread* Owner = nullptr;
  int Process = 0;
};
// An entry appears at an address's first use and goes in EndProcess. LockFor holds a reference to
// its entry while it waits, so no entry may be erased while a thread still waits on that lock.
std::map<const void*, LockState> Locks;
std::map<const void*, int> Conditions; // the process of each

// The key path that a key handle stands for ("" for HKEY_LOCAL_MACHINE), or null.
const std::wstring* KeyPath(HKEY key, const char* call) {
  // A static, so that the returned pointer stays valid, and so that the empty root path differs
  // from the null that means a bad handle.
  static const std::wstring root;
  if (key == HKEY_LOCAL_MACHINE)
    return &root;
  HandleEntry* entry = Windows->Lookup(reinterpret_cast<HANDLE>(key), call);
  if (!entry || entry->Kind != HandleKind::Key)
    return nullptr;
  return &entry->Path;
}

// An open handle of another kind gets ERROR_INVALID_HANDLE here without a broken rule being noted;
// Lookup notes only handles that are not open.
HandleEntry* PortOf(HANDLE handle, const char* call) {
  HandleEntry* entry = Windows->Lookup(handle, call);
  if (!entry || entry->Kind != HandleKind::Port) {
    SetError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return entry;
}

bool Gone(const HandleEntry& port);

// The open port of `handle` while its plug-in is there, or null with the error set: what the
// settings calls and PurgeComm need.
HandleEntry* LivePort(HANDLE handle, const char* call) {
  HandleEntry* port = PortOf(handle, call);
  return port && !Gone(*port) ? port : nullptr;
}

// Whether the handle's plug-in is gone; sets the error that the display's going gave.
bool Gone(const HandleEntry& port) {
  // The handle keeps the plug-in number from its opening. One opened during plug-in 3 stays gone
  // after the display returns as plug-in 4, although the COM number may be the same.
  if (Windows->BrokenRule || (port.Port->Plugged && port.Plugin == port.Port->Plugin))
    return false;
  SetError(port.Port->GoneError);
  return true;
}

// Adds to the calling process's list and marks when the display's fault was seen. It does not set
// the thread's error: the caller has done so, directly or through Gone.
void NoteFailure(const char* call, DWORD error, const HandleEntry& port) {
  port.Port->FaultSeenAt = Windows->TheWorld.Now();
  PortEvent e;
  e.Call = call;
  e.Error = error;
  e.Com = port.Port->Com;
  e.At = Windows->TheWorld.Now();
  std::deque<PortEvent>& list = Windows->Caller().Failures;
  list.push_back(e);
  // One entry goes in at a time, so dropping one is enough to keep the latest 4096.
  if (list.size() > 4096)
    list.pop_front();
}

// Unlike NoteFailure it leaves FaultSeenAt alone; both places in WriteFile that call it set that
// first.
void NoteShort(DWORD taken, DWORD asked, DWORD error, const Display& d) {
  PortEvent e;
  e.Call = "WriteFile";
  e.Taken = taken;
  e.Asked = asked;
  e.Error = error;
  e.Com = d.Com;
  e.At = Windows->TheWorld.Now();
  std::deque<PortEvent>& list = Windows->Caller().Shorts;
  list.push_back(e);
  if (list.size() > 4096)
    list.pop_front();
}

// Uses up one planned fault: 0 means none, a positive count runs down, and a negative one never
// ends. A count of 2 gives true, true, then false.
bool Take(int& count) {
  if (count == 0)
    return false;
  if (count > 0)
    --count;
  return true;
}

// ---- ADVAPI32 ----

LONG WINAPI SimRegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, REGSAM, PHKEY result) {
  Windows->Enter(CallRegOpenKeyExW);
  if (!result)
    return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  const std::wstring* base = KeyPath(key, "RegOpenKeyExW");
  if (!base)
    return ERROR_INVALID_HANDLE;
  std::wstring path = *base;
  // Paths are kept in upper case because Registry::Find compares them exactly. A null or empty
  // subkey opens another handle to the same key.
  if (subKey && *subKey)
    path = path.empty() ? Upper(subKey) : path + L"\\" + Upper(subKey);
  Registry::Key* found = Windows->Reg.Find(path);
  if (!found)
    return ERROR_FILE_NOT_FOUND;
  if (found->DenyError)
    return static_cast<LONG>(found->DenyError);
  HandleEntry entry;
  entry.Kind = HandleKind::Key;
  // The handle stores the path and not a pointer to the key, so each later call looks the key up
  // again and can answer ERROR_KEY_DELETED if it is no longer there.
  entry.Path = path;
  *result = reinterpret_cast<HKEY>(Windows->NewHandle(entry));
  Windows->Caller().OpenKeys++;
  return ERROR_SUCCESS;
}

LONG WINAPI SimRegCloseKey(HKEY key) {
  Windows->Enter(CallRegCloseKey);
  // The predefined root has no handle entry, so closing it succeeds and changes no count.
  if (key == HKEY_LOCAL_MACHINE)
    return ERROR_SUCCESS;
  HandleEntry* entry = Windows->Lookup(reinterpret_cast<HANDLE>(key), "RegCloseKey");
  if (!entry || entry->Kind != HandleKind::Key)
    return ERROR_INVALID_HANDLE;
  Windows->CloseEntry(*entry);
  return ERROR_SUCCESS;
}

LONG WINAPI SimRegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD,
                             LPWSTR, LPDWORD, PFILETIME) {
  Windows->Enter(CallRegEnumKeyExW);
  const std::wstring* path = KeyPath(key, "RegEnumKeyExW");
  if (!path)
    return ERROR_INVALID_HANDLE;
  Registry::Key* found = Windows->Reg.Find(*path);
  if (!found)
    return ERROR_KEY_DELETED;
  if (index >= found->Subkeys.size())
    return ERROR_NO_MORE_ITEMS;
  // Subkeys holds full upper-case paths in the order of creation; the name handed out is the key's
  // own, in the case it was created with.
  const std::wstring& sub = Windows->Reg.Keys[found->Subkeys[index]].Name;
  if (!name || !nameLength)
    return ERROR_INVALID_PARAMETER;
  // Lengths count characters. The one passed in must have room for the terminator, the one
  // returned leaves it out: "Device Parameters" needs 18 and returns 17.
  if (*nameLength <= sub.size())
    return ERROR_MORE_DATA;
  std::wmemcpy(name, sub.c_str(), sub.size() + 1);
  *nameLength = static_cast<DWORD>(sub.size());
  Windows->Mix(index);
  return ERROR_SUCCESS;
}

LONG WINAPI SimRegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD, LPDWORD type, LPBYTE data,
                                LPDWORD dataSize) {
  Windows->Enter(CallRegQueryValueExW);
  const std::wstring* path = KeyPath(key, "RegQueryValueExW");
  if (!path)
    return ERROR_INVALID_HANDLE;
  Registry::Key* found = Windows->Reg.Find(*path);
  if (!found)
    return ERROR_KEY_DELETED;
  // A null name asks for the key's default value, stored under the empty name.
  std::wstring wanted = Upper(valueName ? valueName : L"");
  for (const Registry::Value& v : found->Values) {
    if (Upper(v.Name) != wanted)
      continue;
    if (type)
      *type = v.Type;
    // Without a buffer this is a query for the size, and it succeeds.
    if (!data) {
      if (dataSize)
        *dataSize = static_cast<DWORD>(v.Data.size());
      return ERROR_SUCCESS;
    }
    if (!dataSize)
      return ERROR_INVALID_PARAMETER;
    // Sizes are in bytes and include the terminator: for "COM7" a buffer of 8 bytes fails, and the
    // size comes back as 10. The type has already been filled in by then.
    if (*dataSize < v.Data.size()) {
      *dataSize = static_cast<DWORD>(v.Data.size());
      return ERROR_MORE_DATA;
    }
    std::memcpy(data, v.Data.data(), v.Data.size());
    *dataSize = static_cast<DWORD>(v.Data.size());
    return ERROR_SUCCESS;
  }
  return ERROR_FILE_NOT_FOUND;
}

LONG WINAPI SimRegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD,
                             LPDWORD type, LPBYTE data, LPDWORD dataSize) {
  Windows->Enter(CallRegEnumValueW);
  const std::wstring* path = KeyPath(key, "RegEnumValueW");
  if (!path)
    return ERROR_INVALID_HANDLE;
  Registry::Key* found = Windows->Reg.Find(*path);
  if (!found)
    return ERROR_KEY_DELETED;
  if (index >= found->Values.size())
    return ERROR_NO_MORE_ITEMS;
  const Registry::Value& v = found->Values[index];
  if (!name || !nameLength)
    return ERROR_INVALID_PARAMETER;
  if (*nameLength <= v.Name.size())
    return ERROR_MORE_DATA;
  // Both size checks come before any copying, so a failed call leaves the name and the data buffer
  // as they were.
  if (data && dataSize && *dataSize < v.Data.size()) {
    *dataSize = static_cast<DWORD>(v.Data.size());
    return ERROR_MORE_DATA;
  }
  std::wmemcpy(name, v.Name.c_str(), v.Name.size() + 1);
  *nameLength = static_cast<DWORD>(v.Name.size());
  if (type)
    *type = v.Type;
  if (data && dataSize)
    std::memcpy(data, v.Data.data(), v.Data.size());
  if (dataSize)
    *dataSize = static_cast<DWORD>(v.Data.size());
  return ERROR_SUCCESS;
}

// ---- Ports ----

HANDLE WINAPI SimCreateFileW(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES,
                             DWORD disposition, DWORD flags, HANDLE) {
  Windows->Enter(CallCreateFileW);
  const wchar_t prefix[] = L"\\\\.\\COM";
  // The prefix is 7 characters long, so the digits of the port number start at path + 7.
  if (!path || std::wcsncmp(path, prefix, 7) != 0) {
    Windows->Breaks.Found.push_back("CreateFileW of something that is not a COM port");
    SetError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // The odd mode is only noted; the open goes on, so that the run shows what follows from it.
  if (access != (GENERIC_READ | GENERIC_WRITE) || share != 0 || disposition != OPEN_EXISTING ||
      flags != 0)
    Windows->Breaks.Found.push_back("a COM port opened other than exclusive, synchronous and "
                                    "for reading and writing");
  int com = 0;
  for (const wchar_t* p = path + 7; *p; ++p) {
    // Testing before the multiplication keeps the number small: from at most 100000, one more
    // digit gives at most 1000009, far from overflow.
    if (*p < L'0' || *p > L'9' || com > 100000) {
      SetError(ERROR_FILE_NOT_FOUND);
      return INVALID_HANDLE_VALUE;
    }
    com = com * 10 + (*p - L'0');
  }
  Display* display = nullptr;
  // A COM number belongs to a socket, so two displays that take turns in one socket share it; the
  // Plugged test picks the one that is there now.
  for (Display* d : Windows->Displays)
    if (d->Plugged && d->Com == com)
      display = d;
  if (!display) {
    SetError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // The port is exclusive across all processes, but only handles of the present plug-in count. A
  // stale handle left from before a replug does not keep the port from being opened again.
  if (Windows->PortHandlesOn(*display, false) > 0 ||
      display->Faults.RefuseOpensUntil > Windows->TheWorld.Now()) {
    SetError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  HandleEntry entry;
  entry.Kind = HandleKind::Port;
  entry.Port = display;
  // Gone compares this with the display's number later, to tell a handle of this plug-in from an
  // older one.
  entry.Plugin = display->Plugin;
  entry.Com = display->Com;
  entry.OpenedAt = Windows->TheWorld.Now();
  // Bytes that an earlier opener left unread must not reach this one.
  display->Input.clear();
  Windows->Caller().OpenPorts++;
  SetError(0);
  return Windows->NewHandle(entry);
}

BOOL WINAPI SimGetCommState(HANDLE handle, LPDCB dcb) {
  Windows->Enter(CallGetCommState);
  HandleEntry* port = LivePort(handle, "GetCommState");
  if (!port)
    return FALSE;
  if (!dcb) {
    SetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *dcb = port->Port->Line;
  return TRUE;
}

BOOL WINAPI SimSetCommState(HANDLE handle, LPDCB dcb) {
  Windows->Enter(CallSetCommState);
  HandleEntry* port = LivePort(handle, "SetCommState");
  if (!port)
    return FALSE;
  // The caller has to fill in DCBlength, as for the real call; a DCB without it is refused and the
  // old settings stay.
  if (!dcb || dcb->DCBlength != sizeof(DCB)) {
    SetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The settings are the display's and not the handle's, so closing the port does not reset them.
  port->Port->Line = *dcb;
  return TRUE;
}

BOOL WINAPI SimGetCommTimeouts(HANDLE handle, LPCOMMTIMEOUTS timeouts) {
  Windows->Enter(CallGetCommTimeouts);
  HandleEntry* port = LivePort(handle, "GetCommTimeouts");
  if (!port)
    return FALSE;
  *timeouts = port->Port->Timeouts;
  return TRUE;
}

BOOL WINAPI SimSetCommTimeouts(HANDLE handle, LPCOMMTIMEOUTS timeouts) {
  Windows->Enter(CallSetCommTimeouts);
  HandleEntry* port = LivePort(handle, "SetCommTimeouts");
  if (!port)
    return FALSE;
  port->Port->Timeouts = *timeouts;
  return TRUE;
}

BOOL WINAPI SimPurgeComm(HANDLE handle, DWORD flags) {
  Windows->Enter(CallPurgeComm);
  HandleEntry* port = LivePort(handle, "PurgeComm");
  if (!port)
    return FALSE;
  // Only the input can hold anything: WriteFile hands its bytes to the display at once, so there
  // is no output queue to clear.
  if (flags & PURGE_RXCLEAR)
    port->Port->Input.clear();
  return TRUE;
}

// Checks the line settings that bytes go out with.
void CheckLine(const Display& d) {
  // Wrong settings are noted but do not garble or stop the bytes.
  if (d.Line.BaudRate != 9600 || d.Line.ByteSize != 8 || d.Line.Parity != NOPARITY ||
      d.Line.StopBits != ONESTOPBIT)
    Windows->Breaks.Found.push_back("bytes written on COM" + std::to_string(d.Com) +
                                    " at other line settings than 9600 8N1");
}

// Tries the planned faults in a fixed order: display gone, failing write, stall, cut, unplug in
// mid-write. Several can act on one write, since one that outlasts a stall can still be cut short
// or end in an unplug.
BOOL WINAPI SimWriteFile(HANDLE handle, LPCVOID buffer, DWORD count, LPDWORD written,
                         LPOVERLAPPED) {
  Windows->Enter(CallWriteFile);
  // Cleared first, so that a failing path that sets nothing else reports 0 bytes.
  if (written)
    *written = 0;
  HandleEntry* port = PortOf(handle, "WriteFile");
  if (!port)
    return FALSE;
  if (Gone(*port)) {
    NoteFailure("WriteFile", port->Port->GoneError, *port);
    return FALSE;
  }
  Display& d = *port->Port;
  PortFaults& f = d.Faults;
  const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
  // Counted before the faults, so a write that a planned fault fails counts too, while one on a
  // gone port does not.
  port->Writes++;
  Windows->Mix(count);
  if (Take(f.FailWrites)) {
    SetError(f.WriteError);
    NoteFailure("WriteFile", f.WriteError, *port);
    return FALSE;
  }
  if (f.Stalled) {
    // The constant plus the multiplier for each byte: 500 and 2 with 10 bytes give 520 ms. The
    // casts widen the numbers first, so that a large count cannot overflow 32 bits.
    const Ms timeout = static_cast<Ms>(d.Timeouts.WriteTotalTimeoutConstant) +
                       static_cast<Ms>(d.Timeouts.WriteTotalTimeoutMultiplier) * count;
    const Ms until = Windows->TheWorld.Now() + timeout;
    // Bytes from the display and an unplug also wake waiters on the display, so each reason to
    // stop is tested again after every wake.
    while (Windows->TheWorld.Now() < until && d.Faults.Stalled && !Gone(*port))
      Windows->TheWorld.Block(&d, until);
    // Tested before the timeout: a display that went during the wait must give its own error and
    // not a short write.
    if (Gone(*port)) {
      NoteFailure("WriteFile", d.GoneError, *port);
      return FALSE;
    }
    d.FaultSeenAt = Windows->TheWorld.Now();
    // A write that times out on a serial port succeeds with a short count, here 0; StallFails121
    // makes it fail with ERROR_SEM_TIMEOUT instead, and then it stands in both the Shorts and the
    // Failures list.
    if (d.Faults.Stalled || timeout == 0) {
      NoteShort(0, count, d.Faults.StallFails121 ? ERROR_SEM_TIMEOUT : 0, d);
      if (d.Faults.StallFails121) {
        SetError(ERROR_SEM_TIMEOUT);
        NoteFailure("WriteFile", ERROR_SEM_TIMEOUT, *port);
        return FALSE;
      }
      return TRUE;
    }
    // It took bytes again during the wait: the write goes through.
  }
  DWORD sent = count;
  // The length is tested first, so a write too short to be cut does not use up a planned cut. With
  // CutSent at 4, a write of 10 sends 4, while a write of 4 goes through whole.
  bool cut = count > f.CutSent && Take(f.CutWrites);
  if (cut)
    sent = f.CutSent;
  bool goes = false;
  // The budget runs across writes, and a negative one means no unplug. With 20 and writes of 12
  // bytes, the first leaves 8, and the second delivers 8 and then the display goes.
  if (f.UnplugAfterBytes >= 0 && static_cast<long>(sent) >= f.UnplugAfterBytes) {
    sent = static_cast<DWORD>(f.UnplugAfterBytes);
    goes = true;
  }
  CheckLine(d);
  // Keeps the time at which another process took over the display; further writes by the same
  // process leave it alone.
  if (d.LastWriter != port->Process) {
    d.LastWriter = port->Process;
    d.WriterChangedAt = Windows->TheWorld.Now();
  }
  if (d.Plugged) // with the world's rule broken, a removed display's handle writes into nothing
    Windows->Deliver(d, bytes, sent);
  port->Bytes += sent;
  if (f.UnplugAfterBytes >= 0)
    f.UnplugAfterBytes -= static_cast<long>(sent);
  if (goes) {
    // The subtraction has just left 0, which would still be armed and would unplug the display
    // again at its next write, so the fault is switched off.
    f.UnplugAfterBytes = -1;
    Windows->Unplug(d, d.GoneError);
    SetError(d.GoneError);
    NoteFailure("WriteFile", d.GoneError, *port);
    return FALSE;
  }
  if (cut) {
    d.FaultSeenAt = Windows->TheWorld.Now();
    // With an error, the count told to the caller is set apart from what was sent, so the display
    // may hold bytes that the caller does not know of. Without one, the true short count is given.
    if (written)
      *written = f.CutError ? f.CutReported : sent;
    if (f.CutError) {
      SetError(f.CutError);
      NoteFailure("WriteFile", f.CutError, *port);
      return FALSE;
    }
    NoteShort(sent, count, 0, d);
    return TRUE;
  }
  if (written)
    *written = count;
  return TRUE;
}

BOOL WINAPI SimFlushFileBuffers(HANDLE handle) {
  Windows->Enter(CallFlushFileBuffers);
  HandleEntry* port = PortOf(handle, "FlushFileBuffers");
  if (!port)
    return FALSE;
  if (Gone(*port)) {
    NoteFailure("FlushFileBuffers", port->Port->GoneError, *port);
    return FALSE;
  }
  Display& d = *port->Port;
  // A port that cannot flush at all is not a fault, so this refusal is not noted as a failure.
  if (d.NoFlush) {
    SetError(ERROR_INVALID_FUNCTION);
    return FALSE;
  }
  if (Take(d.Faults.FailFlushes)) {
    SetError(d.Faults.FlushError);
    NoteFailure("FlushFileBuffers", d.Faults.FlushError, *port);
    return FALSE;
  }
  if (d.Faults.FlushHeldMs > 0) {
    d.FaultSeenAt = Windows->TheWorld.Now();
    // One wait without a loop: a wake on the display, as at an unplug, can end the hold early, and
    // the test below then finds whether the port is gone.
    Windows->TheWorld.Block(&d, Windows->TheWorld.Now() + d.Faults.FlushHeldMs);
  }
  if (Gone(*port)) {
    NoteFailure("FlushFileBuffers", d.GoneError, *port);
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI SimReadFile(HANDLE handle, LPVOID buffer, DWORD count, LPDWORD read, LPOVERLAPPED) {
  Windows->Enter(CallReadFile);
  if (read)
    *read = 0;
  HandleEntry* port = PortOf(handle, "ReadFile");
  if (!port)
    return FALSE;
  if (Gone(*port)) {
    NoteFailure("ReadFile", port->Port->GoneError, *port);
    return FALSE;
  }
  Display& d = *port->Port;
  if (Take(d.Faults.FailReads)) {
    SetError(d.Faults.ReadError);
    NoteFailure("ReadFile", d.Faults.ReadError, *port);
    return FALSE;
  }
  const COMMTIMEOUTS& t = d.Timeouts;
  // Windows' special setting for "return what is there": an interval of MAXDWORD with both totals
  // 0. The interval timeout plays no other part here.
  bool immediate = t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == 0 &&
                   t.ReadTotalTimeoutConstant == 0;
  Ms total = static_cast<Ms>(t.ReadTotalTimeoutMultiplier) * count + t.ReadTotalTimeoutConstant;
  // Totals of 0 otherwise mean no limit, kept as -1. With a multiplier of 10 and a constant of
  // 100, a read of 3 bytes waits at most 130 ms.
  Ms until = (total == 0 && !immediate) ? -1 : Windows->TheWorld.Now() + total;
  while (!immediate && d.Input.size() < count && !Gone(*port) &&
         (until < 0 || Windows->TheWorld.Now() < until))
    Windows->TheWorld.Block(&d, until);
  if (Gone(*port)) {
    NoteFailure("ReadFile", d.GoneError, *port);
    return FALSE;
  }
  // At the deadline the read succeeds with what has come, which may be fewer bytes than asked for
  // or none.
  DWORD got = static_cast<DWORD>(std::min<size_t>(count, d.Input.size()));
  for (DWORD i = 0; i < got; ++i) {
    static_cast<uint8_t*>(buffer)[i] = d.Input.front();
    d.Input.pop_front();
  }
  if (read)
    *read = got;
  Windows->Mix(got);
  return TRUE;
}

BOOL WINAPI SimCloseHandle(HANDLE handle) {
  Windows->Enter(CallCloseHandle);
  HandleEntry* entry = Windows->Lookup(handle, "CloseHandle");
  // Registry keys have their own closing call and are refused here. A port whose display is gone
  // can still be closed, since nothing here asks whether it is plugged in.
  if (!entry || entry->Kind == HandleKind::Key) {
    SetError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  Windows->CloseEntry(*entry);
  return TRUE;
}

// ---- Named objects ----

// The namespace's full name of an object ("Global\X" and "Local\X"; a plain name is Local).
std::wstring ObjectName(LPCWSTR name) {
  std::wstring n = name;
  if (n.rfind(L"Global\\", 0) == 0 || n.rfind(L"Local\\", 0) == 0)
    return n;
  return L"Local\\" + n;
}

// Objects counts the open handles to each name, and CloseEntry drops the name with the last of
// them. Only the name's existence is simulated: nobody owns a mutex or waits for one.
HANDLE MutexHandle(const std::wstring& object) {
  HandleEntry entry;
  entry.Kind = HandleKind::Mutex;
  entry.Object = object;
  Windows->Objects[object]++;
  Windows->Caller().OpenMutexes++;
  return Windows->NewHandle(entry);
}

HANDLE WINAPI SimCreateMutexW(LPSECURITY_ATTRIBUTES, BOOL, LPCWSTR name) {
  Windows->Enter(CallCreateMutexW);
  if (!name) {
    Windows->Breaks.Found.push_back("an unnamed mutex");
    SetError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::wstring object = ObjectName(name);
  if (Windows->DeniedObjects.count(object)) {
    SetError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  // Has to be read before MutexHandle, which itself adds the name.
  bool exists = Windows->Objects.count(object) > 0;
  // The refusal concerns making a new global object; one that exists can still be opened through
  // this call.
  if (!exists && Windows->GlobalRefused && object.rfind(L"Global\\", 0) == 0) {
    SetError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  HANDLE h = MutexHandle(object);
  // An existing name still gives a valid handle, and the error is the caller's only sign that it
  // was not the first.
  SetError(exists ? ERROR_ALREADY_EXISTS : 0);
  Windows->Mix(exists);
  return h;
}

HANDLE WINAPI SimOpenMutexW(DWORD, BOOL, LPCWSTR name) {
  Windows->Enter(CallOpenMutexW);
  if (!name) {
    SetError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::wstring object = ObjectName(name);
  if (Windows->DeniedObjects.count(object)) {
    SetError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  if (!Windows->Objects.count(object)) {
    SetError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  SetError(0);
  return MutexHandle(object);
}

// ---- The rest ----

// The driver makes no events of its own; a copy with a planted leak does.
HANDLE WINAPI SimCreateEventW(LPSECURITY_ATTRIBUTES, BOOL, BOOL, LPCWSTR) {
  Windows->Enter(CallCreateEventW);
  HandleEntry entry;
  entry.Kind = HandleKind::Event;
  Windows->Caller().OpenEvents++;
  SetError(0);
  return Windows->NewHandle(entry);
}

void WINAPI SimOutputDebugStringW(LPCWSTR text) {
  Windows->Enter(CallOutputDebugStringW);
  World& w = Windows->TheWorld;
  // A busy debug viewer holds the caller back, but for 10 seconds of virtual time at most: one
  // busy for another 25000 ms costs 10000. The trace line carries the time after the wait.
  if (Windows->ViewerBusyUntil > w.Now())
    w.Block(nullptr, std::min(Windows->ViewerBusyUntil, w.Now() + 10000));
  Windows->Trace.push_back({w.Now(), Windows->Caller().Id, text ? text : L"(null)"});
  Windows->Mix(Windows->Trace.back().Text.size());
}

DWORD WINAPI SimGetLastError() {
  // Other threads may run inside Enter, but they cannot disturb the answer, as each thread keeps
  // its own error.
  Windows->Enter(CallGetLastError);
  Thread* t = Windows->TheWorld.Current();
  return t ? t->LastError : 0;
}

DWORD WINAPI SimGetTickCount() {
  Windows->Enter(CallGetTickCount);
  return Windows->TheWorld.TickCount();
}

void WINAPI SimSleep(DWORD ms) {
  Windows->Enter(CallSleep);
  // INFINITE becomes a finite time of 2^50 ms, over 35000 years, while the command line allows 400
  // days at most.
  Windows->TheWorld.SleepFor(ms == INFINITE ? static_cast<Ms>(1) << 50 : static_cast<Ms>(ms));
}

void LockFor(PSRWLOCK lock) {
  World& w = Windows->TheWorld;
  LockState& s = Locks[lock];
  // Only a free lock takes on a process, so a thread that comes to wait does not change whose lock
  // it is.
  if (!s.Owner)
    s.Process = w.Current()->Process;
  // A wake does not hand the lock over. Another thread may take it before the woken one runs, so
  // the owner is tested again each time.
  while (s.Owner) {
    if (s.Owner == w.Current()) {
      Windows->Breaks.Found.push_back("an SRW lock acquired again by the thread that holds it");
      w.Block(lock, -1); // as Windows: it never returns
    }
    w.Block(lock, -1);
  }
  // Threads are fibers, so nothing can run between the last test of the loop and this line.
  s.Owner = w.Current();
}

// A release by a thread that is not the owner is noted and changes nothing, so the true owner
// keeps the lock.
void UnlockFor(PSRWLOCK lock) {
  World& w = Windows->TheWorld;
  LockState& s = Locks[lock];
  if (s.Owner != w.Current()) {
    Windows->Breaks.Found.push_back("an SRW lock released by a thread that does not hold it");
    return;
  }
  s.Owner = nullptr;
  w.WakeOne(lock);
}

void WINAPI SimAcquireSRWLockExclusive(PSRWLOCK lock) {
  Windows->Enter(CallAcquireSRWLockExclusive);
  LockFor(lock);
}

void WINAPI SimReleaseSRWLockExclusive(PSRWLOCK lock) {
  Windows->Enter(CallReleaseSRWLockExclusive);
  UnlockFor(lock);
}

BOOL WINAPI SimSleepConditionVariableSRW(PCONDITION_VARIABLE condition, PSRWLOCK lock, DWORD ms,
                                         ULONG flags) {
  Windows->Enter(CallSleepConditionVariableSRW);
  World& w = Windows->TheWorld;
  if (flags != 0)
    Windows->Breaks.Found.push_back("a condition variable waited on in shared mode");
  if (Locks[lock].Owner != w.Current()) {
    Windows->Breaks.Found.push_back("a condition variable waited on without its lock");
    SetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Kept so that EndProcess can drop the condition variables of a process that ends.
  Conditions[condition] = w.Current()->Process;
  // The release and the wait are one step: no wake between them is lost.
  Locks[lock].Owner = nullptr;
  w.WakeOne(lock);
  Ms until = ms == INFINITE ? -1 : w.Now() + static_cast<Ms>(ms);
  // Windows allows a wake that nobody asked for; the seed now and then gives one.
  bool spurious = until < 0 && w.Random().Chance(0.002);
  // Given only to waits without a limit, and it comes 0 to 50 ms later unless a real wake is
  // first.
  if (spurious)
    until = w.Now() + w.Random().Between(0, 50);
  // Block must stand on the left, or a spurious wake would skip the wait. The true result then
  // makes the planned end look like a wake and not a timeout.
  bool woken = w.Block(condition, until) || spurious;
  // The caller holds the lock again on return, after a timeout too, so the call can last longer
  // than ms.
  LockFor(lock);
  if (!woken) {
    SetError(ERROR_TIMEOUT);
    return FALSE;
  }
  return TRUE;
}

void WINAPI SimWakeAllConditionVariable(PCONDITION_VARIABLE condition) {
  Windows->Enter(CallWakeAllConditionVariable);
  Windows->TheWorld.WakeAll(condition);
}

struct Simulated {
  const char* Library;
  const char* Name;
  // The pointer type hides the signature, so nothing checks it: each function must match the real
  // one in parameters, result and calling convention.
  const void* Function;
};

// Install refuses a module that imports a function missing from this table, apart from those of
// msvcrt, so a new import in the driver needs a new row.
const Simulated SimulatedFunctions[] = {
    {"ADVAPI32.dll", "RegCloseKey", reinterpret_cast<const void*>(&SimRegCloseKey)},
    {"ADVAPI32.dll", "RegEnumKeyExW", reinterpret_cast<const void*>(&SimRegEnumKeyExW)},
    {"ADVAPI32.dll", "RegEnumValueW", reinterpret_cast<const void*>(&SimRegEnumValueW)},
    {"ADVAPI32.dll", "RegOpenKeyExW", reinterpret_cast<const void*>(&SimRegOpenKeyExW)},
    {"ADVAPI32.dll", "RegQueryValueExW", reinterpret_cast<const void*>(&SimRegQueryValueExW)},
    {"KERNEL32.dll", "AcquireSRWLockExclusive",
     reinterpret_cast<const void*>(&SimAcquireSRWLockExclusive)},
    {"KERNEL32.dll", "CloseHandle", reinterpret_cast<const void*>(&SimCloseHandle)},
    {"KERNEL32.dll", "CreateEventW", reinterpret_cast<const void*>(&SimCreateEventW)},
    {"KERNEL32.dll", "CreateFileW", reinterpret_cast<const void*>(&SimCreateFileW)},
    {"KERNEL32.dll", "CreateMutexW", reinterpret_cast<const void*>(&SimCreateMutexW)},
    {"KERNEL32.dll", "FlushFileBuffers", reinterpret_cast<const void*>(&SimFlushFileBuffers)},
    {"KERNEL32.dll", "GetCommState", reinterpret_cast<const void*>(&SimGetCommState)},
    {"KERNEL32.dll", "GetCommTimeouts", reinterpret_cast<const void*>(&SimGetCommTimeouts)},
    {"KERNEL32.dll", "GetLastError", reinterpret_cast<const void*>(&SimGetLastError)},
    {"KERNEL32.dll", "GetTickCount", reinterpret_cast<const void*>(&SimGetTickCount)},
    {"KERNEL32.dll", "OpenMutexW", reinterpret_cast<const void*>(&SimOpenMutexW)},
    {"KERNEL32.dll", "OutputDebugStringW", reinterpret_cast<const void*>(&SimOutputDebugStringW)},
    {"KERNEL32.dll", "PurgeComm", reinterpret_cast<const void*>(&SimPurgeComm)},
    {"KERNEL32.dll", "ReadFile", reinterpret_cast<const void*>(&SimReadFile)},
    {"KERNEL32.dll", "ReleaseSRWLockExclusive",
     reinterpret_cast<const void*>(&SimReleaseSRWLockExclusive)},
    {"KERNEL32.dll", "SetCommState", reinterpret_cast<const void*>(&SimSetCommState)},
    {"KERNEL32.dll", "SetCommTimeouts", reinterpret_cast<const void*>(&SimSetCommTimeouts)},
    {"KERNEL32.dll", "Sleep", reinterpret_cast<const void*>(&SimSleep)},
    {"KERNEL32.dll", "SleepConditionVariableSRW",
     reinterpret_cast<const void*>(&SimSleepConditionVariableSRW)},
    {"KERNEL32.dll", "WakeAllConditionVariable",
     reinterpret_cast<const void*>(&SimWakeAllConditionVariable)},
    {"KERNEL32.dll", "WriteFile", reinterpret_cast<const void*>(&SimWriteFile)},
};

// Library names may be spelled in either case in an import table, so ASCII case is ignored.
bool SameName(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b))
    return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

void SendFromDisplay(void* context, const uint8_t* bytes, size_t count) {
  Display& d = *static_cast<Display*>(context);
  // Bytes from the display wait in the port's buffer only while a handle has the port open.
  if (!d.Plugged || Windows->PortHandlesOn(d, false) == 0)
    return;
  // A full buffer drops the newest bytes and keeps the 4096 that wait.
  for (size_t i = 0; i < count && d.Input.size() < 4096; ++i)
    d.Input.push_back(bytes[i]);
  Windows->TheWorld.WakeAll(&d);
}

// The link carries the display's address, so the display must stay where it is while the emulator
// uses the link.
emulator::DeviceLink LinkOf(Display& d) {
  emulator::DeviceLink link;
  link.Context = &d;
  link.Send = &SendFromDisplay;
  return link;
}

} // namespace

// Each wide character outside ASCII becomes one question mark, so the length stays the same.
std::string Narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text)
    out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

// Creates the missing parents by calling itself: HARDWARE\DEVICEMAP\SERIALCOMM makes three keys on
// first use. An existing key comes back unchanged, with the spelling of its first creation, and is
// not listed with its parent again.
Registry::Key& Registry::Ensure(const std::wstring& path) {
  std::wstring upper = Upper(path);
  auto found = Keys.find(upper);
  if (found != Keys.end())
    return found->second;
  size_t slash = path.rfind(L'\\');
  std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
  if (slash != std::wstring::npos)
    Ensure(path.substr(0, slash)).Subkeys.push_back(upper);
  Key& key = Keys[upper];
  key.Name = name;
  return key;
}

// Takes a full path already in upper case and, unlike Ensure, creates nothing.
Registry::Key* Registry::Find(const std::wstring& path) {
  auto found = Keys.find(path);
  return found == Keys.end() ? nullptr : &found->second;
}

// Removing the old value first keeps each name once, but it also moves a changed value to the end
// of the enumeration order. The stored bytes include the terminator.
void Registry::SetString(Key& key, const std::wstring& name, const std::wstring& text) {
  RemoveValue(key, name);
  Value v{name, REG_SZ, {}};
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text.c_str());
  v.Data.assign(bytes, bytes + (text.size() + 1) * sizeof(wchar_t));
  key.Values.push_back(v);
}

// Matches without regard to case; a name that is not there is no error.
void Registry::RemoveValue(Key& key, const std::wstring& name) {
  for (size_t i = 0; i < key.Values.size(); ++i)
    if (Upper(key.Values[i].Name) == Upper(name)) {
      key.Values.erase(key.Values.begin() + static_cast<long>(i));
      return;
    }
}

SimWindows::SimWindows(World& world) : TheWorld(world) {
  Windows = this;
  // These maps belong to the file and not to the object, so a second run in the same process would
  // otherwise find the addresses of the first.
  Locks.clear();
  Conditions.clear();
  // The parent key is there before any display, so the driver can open it and finds it without
  // subkeys.
  Reg.Ensure(L"SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_5BCD&PID_5BCD");
  // A machine's own serial port is in the map too, served by another driver.
  Registry::SetString(Reg.Ensure(L"HARDWARE\\DEVICEMAP\\SERIALCOMM"), L"\\Device\\Serial0",
                      L"COM1");
}

// Socket 0 gives the name that ends in "&1". The same socket gives the same name for any display,
// which is what ties a COM number to a socket.
std::wstring SimWindows::InstanceName(int socket) {
  // A display without a serial number: Windows names its instance after the socket.
  return L"5&2A3B4C5D&0&" + std::to_wstring(socket + 1);
}

void SimWindows::Plug(Display& d, int socket) {
  for (Display* other : Displays)
    if (other != &d && other->Plugged && other->Socket == socket)
      Breaks.Found.push_back("two displays plugged into socket " + std::to_string(socket));
  d.Socket = socket;
  d.Instance = InstanceName(socket);
  // Only a socket's first use takes a new COM number and writes its keys; a later plug-in there
  // gets the old number back.
  if (!InstanceComs.count(d.Instance)) {
    InstanceComs[d.Instance] = NextCom++;
    std::wstring key = L"SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_5BCD&PID_5BCD\\" + d.Instance;
    Registry::SetString(Reg.Ensure(key), L"Service", L"usbser");
    Registry::SetString(Reg.Ensure(key + L"\\Device Parameters"), L"PortName",
                        L"COM" + std::to_wstring(InstanceComs[d.Instance]));
  }
  d.Com = InstanceComs[d.Instance];
  d.Plugged = true;
  // From here on, handles opened during an earlier plug-in count as gone.
  d.Plugin++;
  d.Input.clear();
  wchar_t name[32];
  // Each plug-in takes a fresh device name, from 000 up to 999 and then from 000 again, even when
  // the COM number is the same.
  std::swprintf(name, 32, L"\\Device\\USBSER%03d", SerialCounter++ % 1000);
  d.SerialName = Narrow(name);
  Registry::SetString(Reg.Ensure(L"HARDWARE\\DEVICEMAP\\SERIALCOMM"), name,
                      L"COM" + std::to_wstring(d.Com));
  // A display that was off comes up blank, with every setting as at power-on.
  emulator::PowerCycle(d.Core);
  Mix(0x504C5547ull + static_cast<uint64_t>(d.Com));
}

// Unplugging twice does nothing the second time, so the first error stays. The state and the error
// are set before the wake, because the woken readers and writers test both. Only the SERIALCOMM
// entry goes; the USB keys stay for the next plug-in.
void SimWindows::Unplug(Display& d, DWORD goneError) {
  if (!d.Plugged)
    return;
  d.Plugged = false;
  d.GoneError = goneError;
  d.Input.clear();
  emulator::DropLine(d.Core);
  std::wstring name(d.SerialName.begin(), d.SerialName.end());
  Registry::RemoveValue(Reg.Ensure(L"HARDWARE\\DEVICEMAP\\SERIALCOMM"), name);
  TheWorld.WakeAll(&d);
  Mix(0x554E504Cull + static_cast<uint64_t>(d.Com));
}

HANDLE SimWindows::NewHandle(const HandleEntry& e) {
  uint32_t slot;
  if (!FreeSlots.empty()) {
    slot = FreeSlots.back();
    FreeSlots.pop_back();
  } else {
    slot = static_cast<uint32_t>(Handles.size());
    // Callers hold pointers to entries while they block, and another thread may open a handle
    // meanwhile, so growing Handles must not move the entries it has.
    Handles.push_back({});
  }
  HandleEntry& entry = Handles[slot];
  // Read from the old entry before the next line overwrites it. Slot 0 with generation 1 gives the
  // handle value 1024 + 4 = 1028; the slot + 1 keeps the value from being null.
  uint32_t generation = (entry.Generation + 1) & 0xFF;
  entry = e;
  entry.Slot = slot;
  entry.Generation = generation;
  entry.Open = true;
  entry.Process = Caller().Id;
  // Multiples of 4, as Windows' handles are, with the slot's generation in them, so that a
  // handle that was closed never finds the entry that took its slot.
  uintptr_t value = (static_cast<uintptr_t>(slot + 1) << 10) | (generation << 2);
  Mix(value);
  return reinterpret_cast<HANDLE>(value);
}

HandleEntry* SimWindows::Lookup(HANDLE handle, const char* call, bool quiet) {
  uintptr_t value = reinterpret_cast<uintptr_t>(handle);
  // Undoes NewHandle's packing: 1028 >> 10 is 1, so slot 0, and (1028 >> 2) & 0xFF is 1, the
  // generation.
  uint32_t slot = static_cast<uint32_t>(value >> 10) - 1;
  uint32_t generation = static_cast<uint32_t>(value >> 2) & 0xFF;
  // Null and INVALID_HANDLE_VALUE get the error but are not noted as a broken rule, unlike the
  // stale handles below.
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) {
    SetError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // Handles belong to one process, so a value that is open in another process is refused too. The
  // first test rejects values that are not multiples of 4.
  if ((value & 0x3FF) != (generation << 2) || slot >= Handles.size() || !Handles[slot].Open ||
      Handles[slot].Generation != generation || Handles[slot].Process != Caller().Id) {
    if (!quiet)
      Breaks.Found.push_back(std::string(call) + " on a handle that is not open");
    SetError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return &Handles[slot];
}

void SimWindows::CloseEntry(HandleEntry& entry) {
  // Takes the entry's process and not the caller's, since EndProcess closes handles for a process
  // that need not be the one running.
  ProcessState& p = Processes[entry.Process];
  switch (entry.Kind) {
  case HandleKind::Key:
    p.OpenKeys--;
    break;
  case HandleKind::Port:
    p.OpenPorts--;
    p.LastClosedCom = entry.Com;
    break;
  case HandleKind::Event:
    p.OpenEvents--;
    break;
  case HandleKind::Mutex:
    // With its last handle the name disappears, and the next create finds it new.
    if (--Objects[entry.Object] == 0)
      Objects.erase(entry.Object);
    p.OpenMutexes--;
    break;
  }
  // The generation stays in the closed entry, because NewHandle counts on from it.
  entry.Open = false;
  FreeSlots.push_back(entry.Slot);
}

// Closes what the process left open, as Windows does at exit, which also runs its open counts
// down; a check for leaks has to read them before this. Locks and conditions go too, because a
// later copy of the driver may be loaded at the same addresses.
void SimWindows::EndProcess(int process) {
  for (HandleEntry& e : Handles)
    if (e.Open && e.Process == process)
      CloseEntry(e);
  for (auto it = Locks.begin(); it != Locks.end();)
    it = it->second.Process == process ? Locks.erase(it) : std::next(it);
  for (auto it = Conditions.begin(); it != Conditions.end();)
    it = it->second == process ? Conditions.erase(it) : std::next(it);
  Processes[process].Alive = false;
}

// Counts over all processes. With stale set it takes handles from earlier plug-ins, or all of them
// while the display is out; otherwise only those of the present plug-in. One handle from plug-in 1
// and one from plug-in 2, now current, give 1 either way.
long SimWindows::PortHandlesOn(const Display& d, bool stale) const {
  long count = 0;
  for (const HandleEntry& e : Handles)
    if (e.Open && e.Kind == HandleKind::Port && e.Port == &d &&
        (stale ? (e.Plugin != d.Plugin || !d.Plugged) : (e.Plugin == d.Plugin && d.Plugged)))
      ++count;
  return count;
}

// Returns the first in slot order, whether or not its display is still there, and null when the
// process has none.
const HandleEntry* SimWindows::PortHandleOf(int process) const {
  for (const HandleEntry& e : Handles)
    if (e.Open && e.Kind == HandleKind::Port && e.Process == process)
      return &e;
  return nullptr;
}

// The multiplication after each step makes the order of the values count, not only which values
// came.
void SimWindows::Mix(uint64_t value) {
  Digest = (Digest ^ value) * 1099511628211ull;
}

// The call and its time are mixed in before the switch, so the digest follows the order in which
// calls began. Other threads may run in Preempt, so a simulated function must read shared state
// after this and not before.
void SimWindows::Enter(uint64_t call) {
  ++Calls;
  Mix(call);
  Mix(static_cast<uint64_t>(TheWorld.Now()));
  TheWorld.Preempt();
}

// Outside any thread the state is that of process 0.
ProcessState& SimWindows::Caller() {
  Thread* t = TheWorld.Current();
  return Processes[t ? t->Process : 0];
}

void SimWindows::ArmDisplayTimer(Display& d) {
  const emulator::DeviceTime never = INT64_MAX;
  emulator::DeviceTime next = emulator::NextDeviceDeadline(d.Core, never);
  if (next == never || !d.Plugged)
    return;
  // A timer that fires no later than the next deadline is enough, since it arms the next one
  // itself. Armed at 500 with a deadline at 800, nothing is added; with a deadline at 300, a
  // second timer is set.
  if (d.TimerArmedAt >= TheWorld.Now() && d.TimerArmedAt <= next)
    return;
  d.TimerArmedAt = next;
  Display* display = &d;
  TheWorld.At(next, [display] {
    // Must come before arming again: still at 500 at time 500, it would pass for a pending timer,
    // and none would be set for 800.
    display->TimerArmedAt = -1;
    // The display may have been unplugged since the timer was set.
    if (display->Plugged)
      emulator::ServiceDevice(display->Core, Windows->TheWorld.Now(), LinkOf(*display));
    Windows->ArmDisplayTimer(*display);
  });
}

void SimWindows::Deliver(Display& d, const uint8_t* bytes, size_t count) {
  emulator::DeviceLink link = LinkOf(d);
  Ms now = TheWorld.Now();
  // Work that fell due before now is done first, so the new bytes meet the display in its present
  // state. They all arrive at the same virtual time.
  emulator::ServiceDevice(d.Core, now, link);
  for (size_t i = 0; i < count; ++i)
    emulator::ReceiveByte(d.Core, bytes[i], now, link);
  ArmDisplayTimer(d);
}

bool SimWindows::Install(HMODULE module, std::string& why) {
  for (const ImportedFunction& f : ListImports(module)) {
    if (SameName(f.Library, "msvcrt.dll"))
      continue; // string and memory functions: they stay real
    const Simulated* s = nullptr;
    for (const Simulated& candidate : SimulatedFunctions)
      if (SameName(f.Library, candidate.Library) && f.Name == candidate.Name)
        s = &candidate;
    // A real function called from the driver would escape the virtual clock and the digest, so an
    // unknown import stops the setup. Slots replaced before it stay replaced.
    if (!s) {
      why = "the driver imports " + f.Library + "!" + f.Name + ", which is not simulated";
      return false;
    }
    DWORD protection = 0;
    // Import slots are usually read-only once a module is loaded, so the page is opened for the
    // write and then gets its old protection back. Only this module's slots change; the
    // simulator's own calls stay real.
    if (!VirtualProtect(f.Slot, sizeof *f.Slot, PAGE_READWRITE, &protection)) {
      why = "VirtualProtect failed";
      return false;
    }
    *f.Slot = const_cast<void*>(s->Function);
    VirtualProtect(f.Slot, sizeof *f.Slot, protection, &protection);
  }
  return true;
}

} // namespace sim
