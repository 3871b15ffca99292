// Simulated Windows for the driver copies that the simulator loads: every KERNEL32 and ADVAPI32
// function that KORVANE.dll imports, pointed (in the loaded copy's import table, in memory) at a
// function here that plays what Windows does, in the world's virtual time, for the simulated
// thread that calls it. The registry (the USB enumeration and the serial device map), COM ports
// each tied to one plug-in of a display, exclusive opens, a handle table with an owner for every
// handle, named objects in Global\ and Local\, and the debug-output viewer. Its rules come from
// Windows' documentation and from what the test bed plays, never from the driver.
#pragma once
#include <windows.h>

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "emulator/device_core.h"
#include "tests/sim/world.h"

namespace sim {

// Faults of one display, as its port shows them (each count: the next so many calls; negative:
// every call until cleared).
struct PortFaults {
  int FailWrites = 0;
  DWORD WriteError = 0;
  int FailFlushes = 0;
  DWORD FlushError = 0;
  int FailReads = 0;
  DWORD ReadError = 0;
  int CutWrites = 0; // the next writes longer than CutSent send CutSent bytes, then:
  DWORD CutSent = 0, CutError = 0, CutReported = 0; // fail with CutError (0: short, TRUE)
  bool Stalled = false;       // the display reads nothing: writes wait out their timeout
  bool StallFails121 = false; // and then fail with 121 instead of coming back short
  Ms FlushHeldMs = 0;         // each flush waits this long
  Ms RefuseOpensUntil = -1;   // opens fail with 5 until then
  long UnplugAfterBytes = -1; // the display goes once this many more bytes reached it
};

// One display and its USB serial port.
struct Display {
  int Number = 0; // in the desk, from 0
  uint16_t Id = 0;
  emulator::DeviceCore Core;
  bool Plugged = false;
  uint64_t Plugin = 0; // counts the plug-ins; a handle belongs to one
  int Socket = -1;     // the USB socket it is in; its instance and COM number follow from it
  std::wstring Instance;
  int Com = 0;
  std::string SerialName; // the serial device map's value name while plugged
  DWORD GoneError = 22;   // what calls on a handle of an earlier plug-in fail with
  bool NoFlush = false;   // its port's driver does not do flushes: they fail with 1
  DCB Line{};             // the port's settings, kept between opens (another program's too)
  COMMTIMEOUTS Timeouts{};
  std::deque<uint8_t> Input; // bytes from the display that wait in the port's input buffer
  PortFaults Faults;
  Ms TimerArmedAt = -1;
  Ms FaultSeenAt = -1; // the last call that a fault of the display changed
  int LastWriter = 0;  // the process that wrote to it last, and when another one took over
  Ms WriterChangedAt = -1;
};

enum class HandleKind { Key, Port, Mutex, Event };

struct HandleEntry {
  bool Open = false;
  uint32_t Slot = 0;
  uint32_t Generation = 0;
  HandleKind Kind = HandleKind::Key;
  int Process = 0;
  // Key: the key's path in upper case.
  std::wstring Path;
  // Port:
  Display* Port = nullptr;
  uint64_t Plugin = 0;
  int Com = 0; // its COM number when it was opened (a display that moves gets another)
  long Writes = 0, Bytes = 0;
  Ms OpenedAt = 0;
  // Mutex: the object's name.
  std::wstring Object;
};

struct Registry {
  struct Value {
    std::wstring Name;
    DWORD Type;
    std::vector<uint8_t> Data;
  };
  struct Key {
    std::wstring Name;                 // as created
    std::vector<std::wstring> Subkeys; // upper-case paths, in creation order
    std::vector<Value> Values;
    DWORD DenyError = 0; // opening it fails with this
  };
  std::map<std::wstring, Key> Keys; // by upper-case path
  Key& Ensure(const std::wstring& path);
  Key* Find(const std::wstring& path);
  static void SetString(Key& key, const std::wstring& name, const std::wstring& text);
  static void RemoveValue(Key& key, const std::wstring& name);
};

// A trace line as the viewer got it.
struct TraceLine {
  Ms At;
  int Process;
  std::wstring Text;
};

// What a process's last failed or notable port call was, for the trace checks.
struct PortEvent {
  std::string Call;
  DWORD Error = 0;
  DWORD Taken = 0, Asked = 0;
  int Com = 0;
  Ms At = -1;
};

struct ProcessState {
  int Id = 0;
  bool Alive = false;
  long OpenKeys = 0, OpenPorts = 0, OpenMutexes = 0, OpenEvents = 0;
  // The port calls that failed, and the writes that came back short or failed with 121, the
  // newest last (the 4096 newest): a trace line may come after another thread's calls.
  std::deque<PortEvent> Failures, Shorts;
  int LastClosedCom = 0;
};

// Violations of Windows' rules by the driver (a handle used after its close, a lock released by
// a thread that does not hold it): each is a failure of the run.
struct RuleBreaks {
  std::vector<std::string> Found;
};

class SimWindows {
public:
  SimWindows(World& world);

  World& TheWorld;
  Registry Reg;
  std::vector<Display*> Displays;
  std::map<int, ProcessState> Processes;
  RuleBreaks Breaks;
  std::vector<TraceLine> Trace; // the lines that reached the viewer, taken by the desk
  // The viewer: while ViewerBusyUntil is ahead, each OutputDebugStringW waits until then, 10 s
  // at most, as Windows waits for a viewer that does not take lines.
  Ms ViewerBusyUntil = -1;
  // Named objects: open handles of each. Names that this user may not open, and whether
  // Global\ objects refuses new ones (a process without the right to make them there).
  std::map<std::wstring, long> Objects;
  std::set<std::wstring> DeniedObjects;
  bool GlobalRefused = false;
  // The world rule that the tests break on purpose: a handle of a display that was unplugged
  // goes on working once it is plugged in again.
  bool BrokenRule = false;
  // A digest of every call and result, so that two runs can be compared in a line.
  uint64_t Digest = 1469598103934665603ull;
  uint64_t Calls = 0;

  // The desk's view.
  void Plug(Display& display, int socket);
  void Unplug(Display& display, DWORD goneError);
  void EndProcess(int process); // closes every handle it held, as Windows does
  long PortHandlesOn(const Display& display, bool stale) const;
  const HandleEntry* PortHandleOf(int process) const; // its open port handle, if any
  void ArmDisplayTimer(Display& display);
  static std::wstring InstanceName(int socket);

  // Installs the functions in a loaded copy of the driver; false (with the reason in `why`) when
  // the copy imports something that is not simulated.
  bool Install(HMODULE module, std::string& why);

  // For the functions (public so that the plain functions of windows.cpp reach them).
  HANDLE NewHandle(const HandleEntry& entry);
  HandleEntry* Lookup(HANDLE handle, const char* call, bool quiet = false);
  void CloseEntry(HandleEntry& entry);
  void Mix(uint64_t value);
  void Enter(uint64_t call);
  ProcessState& Caller();
  void Deliver(Display& display, const uint8_t* bytes, size_t count);
  // A deque, so that an entry stays where it is while a thread that waits in a call holds it and
  // another thread's call makes a handle.
  std::deque<HandleEntry> Handles;
  std::vector<uint32_t> FreeSlots;
  int SerialCounter = 0;
  std::map<int, std::wstring> SocketInstances;
  std::map<std::wstring, int> InstanceComs;
  int NextCom = 3;
};

// A wide text as ASCII, '?' for anything else: for logs and messages.
std::string Narrow(const std::wstring& text);

// The one simulated Windows that the installed functions serve.
extern SimWindows* Windows;

} // namespace sim
