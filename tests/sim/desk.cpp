#include "tests/sim/desk.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "tests/sim/windows.h"
#include "tests/sim/world.h"

namespace sim {

const char* const DeskKinds[4] = {"one", "two", "four", "threads"};

namespace {

// ---- The driver as a host sees it: its functions found by name ----

struct Api {
  HMODULE Module = nullptr;
  char*(WINAPI* Init)(DWORD, DWORD, const char*, unsigned char*) = nullptr;
  void(WINAPI* Done)() = nullptr;
  void(WINAPI* Write)(char*) = nullptr;
  void(WINAPI* SetPosition)(DWORD, DWORD) = nullptr;
  void(WINAPI* SetBrightness)(DWORD) = nullptr;
  void(WINAPI* SetContrast)(DWORD) = nullptr;
  void(WINAPI* SetBacklight)(DWORD) = nullptr;
  void(WINAPI* CustomChar)(DWORD, const uint8_t*) = nullptr;
  DWORD(WINAPI* CustomCharIndex)(DWORD) = nullptr;
  DWORD(WINAPI* ReadKey)() = nullptr;
  void(WINAPI* SetGPO)(DWORD, DWORD) = nullptr;
  void(WINAPI* SetFan)(DWORD, DWORD) = nullptr;
};

template <typename F> bool Find(HMODULE module, const char* name, F& function) {
  function = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  return function != nullptr;
}

bool Load(Api& api, const std::wstring& file, std::string& why) {
  api.Module = LoadLibraryW(file.c_str());
  if (!api.Module) {
    why = "cannot load the driver copy (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  bool all = Find(api.Module, "DISPLAYDLL_Init", api.Init) &&
             Find(api.Module, "DISPLAYDLL_Done", api.Done) &&
             Find(api.Module, "DISPLAYDLL_Write", api.Write) &&
             Find(api.Module, "DISPLAYDLL_SetPosition", api.SetPosition) &&
             Find(api.Module, "DISPLAYDLL_SetBrightness", api.SetBrightness) &&
             Find(api.Module, "DISPLAYDLL_SetContrast", api.SetContrast) &&
             Find(api.Module, "DISPLAYDLL_SetBacklight", api.SetBacklight) &&
             Find(api.Module, "DISPLAYDLL_CustomChar", api.CustomChar) &&
             Find(api.Module, "DISPLAYDLL_CustomCharIndex", api.CustomCharIndex) &&
             Find(api.Module, "DISPLAYDLL_ReadKey", api.ReadKey) &&
             Find(api.Module, "DISPLAYDLL_SetGPO", api.SetGPO) &&
             Find(api.Module, "DISPLAYDLL_SetFan", api.SetFan);
  if (!all)
    why = "a DISPLAYDLL_ function is missing";
  return all;
}

// ---- Faults ----

enum Fault {
  FaultUnplug,
  FaultMoved, // unplugged and back in another socket
  FaultSleep,
  FaultHubReset,
  FaultSwap,
  FaultGlitch,
  FaultCut,
  FaultShort,
  FaultFlushError,
  FaultReadError,
  FaultUnplugInWrite,
  FaultRefusedReopen,
  FaultStall,
  FaultStorm121,
  FaultViewer,
  FaultRegistry,
  FaultKill,
  FaultFlushHeld,
  FaultCount
};
const char* const FaultNames[FaultCount] = {"unplug",
                                            "moved",
                                            "sleep",
                                            "hub reset",
                                            "swapped sockets",
                                            "write error",
                                            "cut write",
                                            "short write",
                                            "flush error",
                                            "read error",
                                            "unplug in a write",
                                            "refused reopen",
                                            "stall",
                                            "121 storm",
                                            "busy viewer",
                                            "registry denied",
                                            "process killed",
                                            "flush held"};

enum Pattern {
  PatternCalm,
  PatternFlapping,
  PatternWrites31,
  PatternWrites1167,
  PatternFlushes31,
  PatternShortWrites,
  PatternTimeouts121,
  PatternStallFlap,
  PatternRefusedFlap,
  PatternViewerFlap,
  PatternCount
};
const char* const PatternNames[PatternCount] = {
    "calm (single faults)",       "drops and returns 0.2-3 s", "every write fails, 31",
    "every write fails, 1167",    "every flush fails, 31",     "every write comes back short",
    "every write times out, 121", "stalls 0.2-2 s, flapping",  "opens refused, flapping",
    "busy viewer, flapping"};

const DWORD GoneErrors[] = {22, 5, 31, 995, 1167, 21};
const DWORD GlitchErrors[] = {5, 22, 31, 995, 1167};

// ---- The host's expected screen: the same calls as command bytes, fed to a display that never
// fails ----

struct Mirror {
  emulator::DeviceCore Core;
  void Feed(const std::vector<uint8_t>& bytes) {
    emulator::DeviceLink none;
    for (uint8_t b : bytes)
      emulator::ReceiveByte(Core, b, 0, none);
  }
  void Reset() {
    Core = emulator::DeviceCore();
    Core.KeepRecord = false;
  }
};

std::string ScreenText(const emulator::DisplayScreen& s) {
  std::string out;
  for (int r = 0; r < s.Rows; ++r) {
    out += "  |";
    for (int c = 0; c < s.Columns; ++c) {
      uint8_t code = emulator::CellAt(s, r, c);
      out += code >= 0x20 && code < 0x7F ? static_cast<char>(code)
                                         : static_cast<char>('0' + (code & 7));
    }
    out += "|\n";
  }
  char line[200];
  std::snprintf(line, sizeof line, "  cursor %d,%d backlight %d brightness %d contrast %d\n",
                s.CursorColumn + 1, s.CursorRow + 1, s.Backlight, s.Brightness, s.Contrast);
  out += line;
  return out;
}

// What differs between two screens, or "" when they are the same.
std::string Difference(const emulator::DisplayScreen& got, const emulator::DisplayScreen& want) {
  if (got.Cells != want.Cells)
    return "cells";
  if (got.CursorRow != want.CursorRow || got.CursorColumn != want.CursorColumn)
    return "cursor";
  if (got.Slots != want.Slots)
    return "custom characters";
  if (got.Backlight != want.Backlight || got.Brightness != want.Brightness ||
      got.Contrast != want.Contrast)
    return "backlight, brightness or contrast";
  // Outputs and fans that the host set; one that the host never set can only come from bytes
  // that were not the host's (counted apart, as a finding).
  for (const auto& o : want.Outputs) {
    auto found = got.Outputs.find(o.first);
    if (found == got.Outputs.end() || found->second != o.second)
      return "outputs";
  }
  for (const auto& f : want.Fans) {
    auto found = got.Fans.find(f.first);
    if (found == got.Fans.end() || found->second != f.second)
      return "fans";
  }
  return "";
}

// ---- Processes ----

enum class Role { Draw, Keys, Settings, DoneInit };

struct Host;

struct Process {
  int Id = 0;
  std::wstring File;
  Api Driver;
  std::string Parameters; // "" or the hex ID
  uint16_t WantedId = 0;
  bool Alive = false;
  bool Open = false;        // the last Init succeeded and no Done since
  std::wstring OwnInstance; // a session without an ID: the instance it opened
  Mirror Expected;
  int RolesNeedingFull = 0; // roles that have not drawn everything since the last Init
  std::vector<Role> Roles;
  bool FullDraw = false, FullSettings = false;
  int Inside = 0;              // its threads inside the driver now
  std::multiset<Ms> OpenCalls; // when each of those calls began
  Ms EarliestCallStart = -1;   // since the last quiet point
  // The screen check: exact since, or converging since.
  bool Exact = false;
  Ms RestoredAt = -1; // a restore that the trace told of, not yet checked
  Ms ConvergingSince = 0;
  Ms StaleSince = -1;
  // Figures.
  long long CallsMade = 0;
  long Returns = 0;
  double WorstCallMs = 0;
  std::string WorstCall = "none";
  long InitFailures = 0;
  long TraceLines = 0;
  Ms LostAt = -1;
  // The driver queues its trace lines and writes them once the lock is free, or later while the
  // viewer is busy: a line may reach the viewer after the session that made it ended. So a line
  // is checked against the sessions it may come from: the last few, each from the start of its
  // Init to the start of the Done or Init that ended it (-1 while open); and the ports that the
  // process's Done calls closed, oldest first, that no done line has told of yet.
  std::deque<std::pair<Ms, Ms>> Sessions;
  std::deque<int> DoneComs;
  std::vector<int> Threads;
};

struct PatternFigures {
  Ms Time = 0;
  double BlockedMs = 0;
  double WorstShare = 0;
  long Episodes = 0;
};

struct Desk {
  DeskOptions Options;
  std::unique_ptr<World> TheWorld;
  std::unique_ptr<SimWindows> Win;
  std::vector<std::unique_ptr<Display>> Displays;
  std::vector<std::unique_ptr<Process>> Processes;
  Rng Faults{1};
  Rng Traffic{2};
  Ms End = 0;
  std::string Failed;
  long long HostCalls = 0;
  long FaultCounts[FaultCount] = {};
  PatternFigures Patterns[PatternCount];
  Pattern Current = PatternCalm;
  Ms PatternStart = 0;
  double PatternBlocked = 0;
  std::set<int> PatternProcesses; // whose calls' time went into PatternBlocked
  Display* PatternDisplay = nullptr;
  long ScreensChecked = 0, ScreensExact = 0, Convergences = 0;
  Ms LongestConvergence = 0;
  std::deque<std::string> RecentTrace;
  std::FILE* Log = nullptr;
  long TraceTotal = 0;
  long WorstTraceHour = 0;
  std::map<long, long> TraceByHour;
  bool Asleep = false;
  std::vector<int> FreeSockets;
  int InstalledInstances = 0;
  long ForeignCompletions = 0;
};

Desk* TheDesk = nullptr;

std::string Clock(Ms t) {
  char text[40];
  long long s = t / 1000;
  std::snprintf(text, sizeof text, "%lldd %02lld:%02lld:%02lld.%03lld", s / 86400, s / 3600 % 24,
                s / 60 % 60, s % 60, static_cast<long long>(t % 1000));
  return text;
}

void Note(const std::string& text) {
  Desk& d = *TheDesk;
  if (d.Log)
    std::fprintf(d.Log, "[%s] %s\n", Clock(d.TheWorld->Now()).c_str(), text.c_str());
}

void Fail(const std::string& why) {
  Desk& d = *TheDesk;
  if (!d.Failed.empty())
    return;
  char text[300];
  std::snprintf(
      text, sizeof text, "seed %llu, step %lld (host calls), virtual time %s (tick %lu): ",
      static_cast<unsigned long long>(d.Options.Seed), d.HostCalls,
      Clock(d.TheWorld->Now()).c_str(), static_cast<unsigned long>(d.TheWorld->TickCount()));
  d.Failed = text + why;
  Note("FAILED: " + why);
}

std::string Hex4(uint16_t id) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", id);
  return text;
}

// ---- The checks ----

Display* OwnDisplay(const Process& p) {
  for (auto& d : TheDesk->Displays) {
    if (!d->Plugged)
      continue;
    if (!p.Parameters.empty() ? d->Id == p.WantedId : d->Instance == p.OwnInstance)
      return d.get();
  }
  return nullptr;
}

bool FaultActive(const Display& d) {
  const PortFaults& f = d.Faults;
  return f.Stalled || f.FailWrites != 0 || f.FailFlushes != 0 || f.FailReads != 0 ||
         f.CutWrites != 0 || f.FlushHeldMs > 0 || f.UnplugAfterBytes >= 0 ||
         f.RefuseOpensUntil > TheDesk->TheWorld->Now();
}

std::map<const Display*, Ms> LastFaultAt;
Ms FlushHeldUntil = -1;  // calls that began before it may wait for a flush without bound
Ms ViewerHeldUntil = -1; // the busy viewer's end
// How late a line may reach the viewer after the viewer was last busy: a hold of up to 10 s,
// then a rest of 19 times the hold, in which the driver writes nothing, and a call to end it.
const Ms ViewerLateMs = 10000 + 19 * 10000 + 2000;

void Touched(const Display& d) {
  LastFaultAt[&d] = TheDesk->TheWorld->Now();
}

// How long a session's screen may take to come back after the last fault on its display: the
// longest pace of the tries (16 s), the look once a second, the quiet, one more pace.
const Ms ConvergeLimitMs = 45000;

void CheckProcess(Process& p) {
  Desk& desk = *TheDesk;
  World& w = *desk.TheWorld;
  ProcessState& ps = desk.Win->Processes[p.Id];
  // What a process may hold between calls, at most.
  const struct {
    long Held, Most;
    const char* What;
  } holdings[] = {{ps.OpenKeys, 0, " registry keys between calls"},
                  {ps.OpenPorts, 1, " COM ports"},
                  {ps.OpenEvents, 0, " event handles, which the driver never keeps"},
                  {ps.OpenMutexes, 2, " claim objects"}};
  for (const auto& h : holdings)
    if (h.Held > h.Most)
      Fail("process " + std::to_string(p.Id) + " holds " + std::to_string(h.Held) + h.What);
  if (!p.Open) {
    if (ps.OpenPorts != 0 || ps.OpenMutexes != 0)
      Fail("process " + std::to_string(p.Id) + " holds a port or a claim with no session open");
    return;
  }
  const HandleEntry* h = desk.Win->PortHandleOf(p.Id);
  if (h) {
    const Display& on = *h->Port;
    bool stale = !on.Plugged || h->Plugin != on.Plugin;
    if (stale) {
      if (p.StaleSince < 0)
        p.StaleSince = w.Now();
      else if (w.Now() - p.StaleSince > 20000)
        Fail("process " + std::to_string(p.Id) + " has kept a handle on a removed display for " +
             std::to_string((w.Now() - p.StaleSince) / 1000) + " s");
    } else {
      p.StaleSince = -1;
      bool own = !p.Parameters.empty() ? on.Id == p.WantedId : on.Instance == p.OwnInstance;
      // A session without an ID may take another display that no other session owns when its
      // own is not there: from then on that one is its own.
      if (!own && p.Parameters.empty()) {
        own = true;
        for (auto& other : desk.Processes)
          if (other.get() != &p && other->Alive && other->Open &&
              (!other->Parameters.empty() ? other->WantedId == on.Id
                                          : other->Open && other->OwnInstance == on.Instance))
            own = false;
        if (own)
          p.OwnInstance = on.Instance;
      }
      if (!own)
        Fail("process " + std::to_string(p.Id) + " (parameters \"" + p.Parameters +
             "\") holds COM" + std::to_string(on.Com) + ", display " + std::to_string(on.Number) +
             " with ID " + Hex4(on.Id) + ", not its own display");
    }
  } else {
    p.StaleSince = -1;
  }
  // A restore that the trace told of is checked at the first quiet point after its line, or not.
  const Ms restored = p.RestoredAt;
  p.RestoredAt = -1;
  if (p.RolesNeedingFull > 0)
    return;
  Display* own = OwnDisplay(p);
  Ms lastFault = own ? std::max(LastFaultAt[own], own->FaultSeenAt) : -1;
  bool calm = own && !FaultActive(*own) && !desk.Asleep;
  if (!calm) {
    p.Exact = false;
    p.ConvergingSince = w.Now();
    return;
  }
  if (lastFault > p.ConvergingSince && !p.Exact)
    p.ConvergingSince = lastFault;
  desk.ScreensChecked++;
  std::string diff = Difference(own->Core.Screen, p.Expected.Core.Screen);
  if (diff.empty()) {
    desk.ScreensExact++;
    if (!p.Exact) {
      p.Exact = true;
      desk.Convergences++;
      desk.LongestConvergence = std::max(desk.LongestConvergence, w.Now() - p.ConvergingSince);
    }
    return;
  }
  // A restore that the trace told of must have given the screen back exactly, unless a fault
  // came during the calls since the last quiet point.
  // Another session's query on the display in the quiet after a cut write completes the
  // command that the cut left: a finding of the simulation, counted and shown, not yet mended.
  if (restored >= 0 && lastFault < p.EarliestCallStart && own->LastWriter == p.Id &&
      own->WriterChangedAt >= restored - 1000 && diff != "cells") {
    desk.ForeignCompletions++;
    Note("finding: process " + std::to_string(p.Id) + "'s display (COM" + std::to_string(own->Com) +
         ") got another session's query in the quiet after a cut " + "write; its " + diff +
         " differ after the restore");
    return;
  }
  if (restored >= 0 && lastFault < p.EarliestCallStart) {
    Fail("process " + std::to_string(p.Id) + ": after the restore that the trace told of at " +
         Clock(restored) + ", the display (COM" + std::to_string(own->Com) + ") differs in its " +
         diff + " from the host's screen\nthe display:\n" + ScreenText(own->Core.Screen) +
         "the host's calls:\n" + ScreenText(p.Expected.Core.Screen));
    return;
  }
  if (p.Exact) {
    p.Exact = false;
    p.ConvergingSince = std::max(lastFault, p.ConvergingSince);
  }
  if (w.Now() - std::max(p.ConvergingSince, lastFault) > ConvergeLimitMs)
    Fail("process " + std::to_string(p.Id) + ": the display (COM" + std::to_string(own->Com) +
         ") has differed in its " + diff + " from the host's screen for " +
         std::to_string((w.Now() - std::max(p.ConvergingSince, lastFault)) / 1000) +
         " s since the last fault\nthe display:\n" + ScreenText(own->Core.Screen) +
         "the host's calls:\n" + ScreenText(p.Expected.Core.Screen));
}

// Whether a display is free for the session of `p` to take.
bool FreeFor(const Process& p, const Display& d) {
  Desk& desk = *TheDesk;
  if (!d.Plugged || FaultActive(d) || desk.Win->PortHandlesOn(d, false) > 0 ||
      desk.Win->PortHandlesOn(d, true) > 0)
    return false;
  if (desk.TheWorld->Now() - LastFaultAt[&d] < 5000)
    return false;
  if (!p.Parameters.empty())
    return d.Id == p.WantedId;
  for (auto& other : desk.Processes) {
    if (other.get() == &p || !other->Alive)
      continue;
    if (!other->Parameters.empty() && other->WantedId == d.Id)
      return false;
    if (other->Open && other->Parameters.empty() && other->OwnInstance == d.Instance)
      return false;
  }
  return true;
}

// ---- Trace ----

Process* ProcessById(int id) {
  for (auto& p : TheDesk->Processes)
    if (p->Id == id)
      return p.get();
  return nullptr;
}

bool Scan(const std::string& text, const char* format, ...) __attribute__((format(scanf, 2, 3)));
bool Scan(const std::string& text, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = std::vsscanf(text.c_str(), format, args);
  va_end(args);
  return n > 0;
}

// The oldest event of `list` like the one that a trace line tells of, or null; it and the ones
// before it are taken off (each event is told once at most, in order; a setback's event may go
// untold).
const PortEvent* Match(std::deque<PortEvent>& list, const char* call, DWORD error, DWORD taken,
                       DWORD asked, bool counts) {
  static PortEvent found;
  for (size_t i = 0; i < list.size(); ++i) {
    const PortEvent& e = list[i];
    bool same =
        e.Call == call && e.Error == error && (!counts || (e.Taken == taken && e.Asked == asked));
    if (same) {
      found = e;
      list.erase(list.begin(), list.begin() + static_cast<long>(i) + 1);
      return &found;
    }
  }
  return nullptr;
}

// Checks a trace line against what the world knows happened.
void CheckTraceLine(const TraceLine& line) {
  Desk& desk = *TheDesk;
  std::string text = Narrow(line.Text);
  Process* p = ProcessById(line.Process);
  desk.RecentTrace.push_back("[" + Clock(line.At) + "] p" + std::to_string(line.Process) + " " +
                             text.substr(0, text.size() ? text.size() - 1 : 0));
  if (desk.RecentTrace.size() > 30)
    desk.RecentTrace.pop_front();
  Note("trace p" + std::to_string(line.Process) + ": " +
       desk.RecentTrace.back().substr(desk.RecentTrace.back().find(' ', 20) + 1));
  desk.TraceTotal++;
  long hour = static_cast<long>(line.At / 3600000);
  long inHour = ++desk.TraceByHour[hour * 16 + line.Process];
  desk.WorstTraceHour = std::max(desk.WorstTraceHour, inHour);
  if (!p)
    return;
  p->TraceLines++;
  if (text.rfind("KORVANE: ", 0) != 0 || text.empty() || text.back() != '\n' ||
      line.Text.size() > 512) {
    Fail("a trace line not of the form \"KORVANE: <event> ...\\n\" within 512 characters: " + text);
    return;
  }
  ProcessState& ps = desk.Win->Processes[p->Id];
  char entry[64] = {}, call[64] = {};
  unsigned error = 0, taken = 0, asked = 0, com = 0;
  if (Scan(text, "KORVANE: lost in %63[^:]: %63s failed, error %u", entry, call, &error) &&
      error != 0) {
    const PortEvent* match = Match(ps.Failures, call, error, 0, 0, false);
    if (!match)
      Fail("the trace says " + std::string(call) + " failed with " + std::to_string(error) +
           ", but no such port call of the process failed: " + text);
    else
      p->LostAt = match->At;
    return;
  }
  if (Scan(text, "KORVANE: stalled in %63[^:]: WriteFile took %u of %u bytes", entry, &taken,
           &asked) &&
      asked != 0) {
    if (!Match(ps.Shorts, "WriteFile", 0, taken, asked, true))
      Fail("the trace says a write took " + std::to_string(taken) + " of " + std::to_string(asked) +
           " bytes, but no write of the process came back so: " + text);
    return;
  }
  if (Scan(text, "KORVANE: stalled in %63[^:]: WriteFile failed, error %u", entry, &error) &&
      error != 0) {
    if (!Match(ps.Shorts, "WriteFile", error, 0, 0, false))
      Fail("the trace says a write timed out with " + std::to_string(error) +
           ", but no write of the process did: " + text);
    return;
  }
  unsigned attempts = 0, lost = 0;
  char instanceText[64] = {};
  if (Scan(text, "KORVANE: back on \\\\.\\COM%u (instance %63[^)]) after %u attempt", &com,
           instanceText, &attempts) &&
      attempts != 0) {
    p->Returns++;
    std::wstring inst(instanceText, instanceText + std::strlen(instanceText));
    auto known = desk.Win->InstanceComs.find(inst);
    if (known == desk.Win->InstanceComs.end() || known->second != static_cast<int>(com))
      Fail("the trace names COM" + std::to_string(com) + " as instance " + instanceText +
           ", which the registry does not: " + text);
    size_t at = text.find(" ms lost");
    if (at != std::string::npos) {
      size_t start = text.rfind(' ', at - 1);
      lost = static_cast<unsigned>(std::strtoul(text.c_str() + start + 1, nullptr, 10));
      // The time lost runs from a loss of the session that made the line: never longer than
      // that session had lasted when the line reached the viewer.
      Ms longest = -1;
      for (const auto& session : p->Sessions)
        if (session.first <= line.At)
          longest =
              std::max(longest, (session.second < 0 ? line.At : std::min(line.At, session.second)) -
                                    session.first);
      if (static_cast<Ms>(lost) > longest + 1000)
        Fail("the trace says " + std::to_string(lost) + " ms lost, but no session of the " +
             "process had lasted longer than " + std::to_string(longest) + " ms then: " + text);
    }
    p->LostAt = -1;
    if (ViewerHeldUntil < line.At - ViewerLateMs)
      p->RestoredAt = line.At;
    return;
  }
  if (text.rfind("KORVANE: resumed on ", 0) == 0) {
    if (ViewerHeldUntil < line.At - ViewerLateMs)
      p->RestoredAt = line.At;
    return;
  }
  if (Scan(text, "KORVANE: open \\\\.\\COM%u (instance %63[^)])", &com, instanceText) && com) {
    std::wstring inst(instanceText, instanceText + std::strlen(instanceText));
    auto known = desk.Win->InstanceComs.find(inst);
    if (known == desk.Win->InstanceComs.end() || known->second != static_cast<int>(com))
      Fail("the trace names COM" + std::to_string(com) + " as instance " + instanceText +
           ", which the registry does not: " + text);
    return;
  }
  if (Scan(text, "KORVANE: done, \\\\.\\COM%u closed", &com) && com) {
    auto told = std::find(p->DoneComs.begin(), p->DoneComs.end(), static_cast<int>(com));
    if (told == p->DoneComs.end())
      Fail("the trace says COM" + std::to_string(com) + " was closed at Done, but no Done of " +
           "the process since the last done line closed it: " + text);
    else
      p->DoneComs.erase(p->DoneComs.begin(), told + 1);
    return;
  }
  if (text.rfind("KORVANE: init parameters \"", 0) == 0) {
    std::string expected = "KORVANE: init parameters \"" + p->Parameters + "\"";
    if (text.rfind(expected, 0) != 0)
      Fail("the trace names other parameters than the host gave (\"" + p->Parameters +
           "\"): " + text);
  }
}

void TakeTrace() {
  Desk& desk = *TheDesk;
  for (const TraceLine& line : desk.Win->Trace)
    CheckTraceLine(line);
  desk.Win->Trace.clear();
}

// ---- The host's calls ----

struct CallScope {
  Process& P;
  Ms Start;
  const char* What;
  bool Init;
  explicit CallScope(Process& p, const char* what, bool init = false)
      : P(p), Start(TheDesk->TheWorld->Now()), What(what), Init(init) {
    P.Inside++;
    P.OpenCalls.insert(Start);
    if (P.EarliestCallStart < 0 || Start < P.EarliestCallStart)
      P.EarliestCallStart = Start;
  }
  ~CallScope();
};

bool AnyInside() {
  for (auto& p : TheDesk->Processes)
    if (p->Inside > 0)
      return true;
  return false;
}

CallScope::~CallScope() {
  Desk& desk = *TheDesk;
  World& w = *desk.TheWorld;
  Ms took = w.Now() - Start;
  desk.HostCalls++;
  P.CallsMade++;
  // The host's time blocked: a key read's own 20 ms is the host's wish, not a wait.
  double blocked = static_cast<double>(took);
  if (std::strcmp(What, "ReadKey") == 0)
    blocked = std::max(0.0, blocked - 20);
  // An Init is the host's own choice of when to look for a display, and takes its probes'
  // time (with an ID, 1.3 s a display) whatever the display does: bounded below, not counted.
  if (!Init && desk.Current != PatternCalm &&
      (!desk.PatternDisplay || OwnDisplay(P) == desk.PatternDisplay || !OwnDisplay(P))) {
    desk.PatternBlocked += blocked;
    desk.PatternProcesses.insert(P.Id);
  }
  if (took >= 150)
    Note("slow: DISPLAYDLL_" + std::string(What) + " of process " + std::to_string(P.Id) +
         " took " + std::to_string(took) + " ms");
  if (took > P.WorstCallMs) {
    P.WorstCallMs = static_cast<double>(took);
    P.WorstCall = What;
  }
  // The bound of a call in the user's guide: its own write's timeout, the quiet after a cut
  // write, one try, one write of the restore and a reopen refused with 5 (1120 ms); an Init
  // probes each installed display (2 s each at most); a busy viewer holds a call once, 10 s.
  Ms bound = Init ? 1000 + 2000 * desk.InstalledInstances : 1200;
  if (ViewerHeldUntil >= Start)
    bound += 10000;
  if (P.Threads.size() > 1)
    bound += 1000 + 2000 * desk.InstalledInstances + 1200; // behind another thread's call
  bool unbounded = FlushHeldUntil >= Start;
  if (took > bound && !unbounded)
    Fail("DISPLAYDLL_" + std::string(What) + " of process " + std::to_string(P.Id) + " took " +
         std::to_string(took) + " ms of virtual time, over its bound of " + std::to_string(bound) +
         " ms");
  --P.Inside;
  auto open = P.OpenCalls.find(Start);
  if (open != P.OpenCalls.end())
    P.OpenCalls.erase(open);
}

// After a host's call and its bookkeeping: at a quiet point (no host thread inside the driver),
// every check.
void QuietPoint() {
  Desk& desk = *TheDesk;
  if (AnyInside())
    return;
  TakeTrace();
  for (auto& p : desk.Processes)
    if (p->Alive)
      CheckProcess(*p);
  for (auto& p : desk.Processes)
    p->EarliestCallStart = -1;
  if (!desk.Win->Breaks.Found.empty())
    Fail("a rule of Windows broken: " + desk.Win->Breaks.Found.front());
}

std::vector<uint8_t> Bytes(std::initializer_list<int> list) {
  std::vector<uint8_t> out;
  for (int b : list)
    out.push_back(static_cast<uint8_t>(b));
  return out;
}

void HostWrite(Process& p, const std::string& text) {
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back(0);
  {
    CallScope c(p, "Write");
    p.Driver.Write(buffer.data());
  }
  std::vector<uint8_t> sent;
  for (char ch : text)
    sent.push_back(ch == 8 ? 0 : static_cast<uint8_t>(ch));
  p.Expected.Feed(sent);
  QuietPoint();
}

void HostPosition(Process& p, int column, int row) {
  {
    CallScope c(p, "SetPosition");
    p.Driver.SetPosition(static_cast<DWORD>(column), static_cast<DWORD>(row));
  }
  p.Expected.Feed(Bytes({0xFE, 0x47, column, row}));
  QuietPoint();
}

void HostSetting(Process& p, int which, int a, int b) {
  switch (which) {
  case 0: {
    CallScope c(p, "SetBrightness");
    p.Driver.SetBrightness(static_cast<DWORD>(a));
  }
    p.Expected.Feed(Bytes({0xFE, 0x98, a}));
    break;
  case 1: {
    CallScope c(p, "SetContrast");
    p.Driver.SetContrast(static_cast<DWORD>(a));
  }
    p.Expected.Feed(Bytes({0xFE, 0x50, a}));
    break;
  case 2: {
    CallScope c(p, "SetBacklight");
    p.Driver.SetBacklight(static_cast<DWORD>(a));
  }
    p.Expected.Feed(a ? Bytes({0xFE, 0x42, 0}) : Bytes({0xFE, 0x46}));
    break;
  case 3: {
    CallScope c(p, "SetGPO");
    p.Driver.SetGPO(static_cast<DWORD>(a), static_cast<DWORD>(b));
  }
    p.Expected.Feed(Bytes({0xFE, b ? 0x57 : 0x56, a}));
    break;
  case 4: {
    CallScope c(p, "SetFan");
    p.Driver.SetFan(static_cast<DWORD>(a), static_cast<DWORD>(b));
  }
    p.Expected.Feed(Bytes({0xFE, 0xC0, a, b}));
    break;
  }
  QuietPoint();
}

void HostCustomChar(Process& p, int number, const uint8_t rows[8]) {
  {
    CallScope c(p, "CustomChar");
    p.Driver.CustomChar(static_cast<DWORD>(number), rows);
  }
  std::vector<uint8_t> bytes = Bytes({0xFE, 0x4E, number - 1});
  bytes.insert(bytes.end(), rows, rows + 8);
  p.Expected.Feed(bytes);
  QuietPoint();
}

DWORD HostReadKey(Process& p) {
  DWORD key;
  {
    CallScope c(p, "ReadKey");
    key = p.Driver.ReadKey();
  }
  QuietPoint();
  return key;
}

// Done, as the host calls it, noting the port it closed and the end of the session.
void CallDone(Process& p) {
  ProcessState& ps = TheDesk->Win->Processes[p.Id];
  const Ms called = TheDesk->TheWorld->Now();
  ps.LastClosedCom = 0;
  {
    CallScope c(p, "Done");
    p.Driver.Done();
  }
  if (ps.LastClosedCom != 0) {
    p.DoneComs.push_back(ps.LastClosedCom);
    if (p.DoneComs.size() > 64)
      p.DoneComs.pop_front();
  }
  if (!p.Sessions.empty() && p.Sessions.back().second < 0)
    p.Sessions.back().second = called;
}

void HostDone(Process& p) {
  CallDone(p);
  p.Open = false;
  p.Exact = false;
  Note("process " + std::to_string(p.Id) + ": Done");
  QuietPoint();
}

bool HostInit(Process& p) {
  Desk& desk = *TheDesk;
  unsigned char ok = 0xEE;
  char* text = nullptr;
  // Whether a display was free for it when it began, and still is when it ends.
  std::vector<const Display*> freeBefore;
  for (auto& d : desk.Displays)
    if (FreeFor(p, *d))
      freeBefore.push_back(d.get());
  const Ms called = desk.TheWorld->Now();
  if (!p.Sessions.empty() && p.Sessions.back().second < 0)
    p.Sessions.back().second = called; // Init ends the session before it
  {
    CallScope c(p, "Init", true);
    text = p.Driver.Init(20, 4, p.Parameters.c_str(), &ok);
  }
  if (ok == 1 && text == nullptr) {
    p.Open = true;
    // The session began at most when the call did.
    p.Sessions.push_back({called, -1});
    if (p.Sessions.size() > 16)
      p.Sessions.pop_front();
    p.Expected.Reset();
    p.FullDraw = p.FullSettings = true;
    p.RolesNeedingFull = 0;
    for (Role r : p.Roles)
      if (r == Role::Draw || r == Role::Settings)
        p.RolesNeedingFull++;
    p.Exact = false;
    p.ConvergingSince = desk.TheWorld->Now();
    const HandleEntry* h = desk.Win->PortHandleOf(p.Id);
    if (!h) {
      Fail("Init of process " + std::to_string(p.Id) + " succeeded with no port open");
      return false;
    }
    if (p.Parameters.empty())
      p.OwnInstance = h->Port->Instance;
    Note("process " + std::to_string(p.Id) + ": Init \"" + p.Parameters + "\" opened COM" +
         std::to_string(h->Port->Com));
    QuietPoint();
    return true;
  }
  if (ok != 0 || text == nullptr) {
    Fail("Init of process " + std::to_string(p.Id) + " gave the flag " + std::to_string(ok) +
         " with " + (text ? "a text" : "no text"));
    return false;
  }
  p.Open = false;
  p.InitFailures++;
  Note("process " + std::to_string(p.Id) + ": Init \"" + p.Parameters + "\" failed: " + text);
  for (const Display* d : freeBefore) {
    if (FreeFor(p, *d) && !desk.Asleep) {
      Fail("Init of process " + std::to_string(p.Id) + " (parameters \"" + p.Parameters +
           "\") failed with \"" + text + "\" though display " + std::to_string(d->Number) +
           " (COM" + std::to_string(d->Com) + ", ID " + Hex4(d->Id) + ") was free for it");
      break;
    }
  }
  QuietPoint();
  return false;
}

// ---- Traffic ----

const uint8_t BarRows[6][8] = {{0, 0, 0, 0, 0, 0, 0, 0},         {16, 16, 16, 16, 16, 16, 16, 16},
                               {24, 24, 24, 24, 24, 24, 24, 24}, {28, 28, 28, 28, 28, 28, 28, 28},
                               {30, 30, 30, 30, 30, 30, 30, 30}, {31, 31, 31, 31, 31, 31, 31, 31}};

std::string Padded(const std::string& text) {
  std::string line = text.substr(0, 20);
  line.resize(20, ' ');
  return line;
}

// A host waits between its calls: ten calls a second.
void Pause(Ms ms) {
  TheDesk->TheWorld->SleepFor(ms);
}

const Ms CallPeriod = 100;

void DrawSettings(Process& p, Rng& r, bool full) {
  if (full || r.Chance(0.5))
    HostSetting(p, 0, 64 + static_cast<int>(r.Below(192)), 0), Pause(CallPeriod);
  if (full || r.Chance(0.5))
    HostSetting(p, 1, static_cast<int>(r.Below(256)), 0), Pause(CallPeriod);
  if (full || r.Chance(0.3))
    HostSetting(p, 2, r.Chance(0.85) ? 1 : 0, 0), Pause(CallPeriod);
  for (int o = 1; o <= 3; ++o)
    if (full || r.Chance(0.2))
      HostSetting(p, 3, o, static_cast<int>(r.Below(2))), Pause(CallPeriod);
  for (int f = 1; f <= 2; ++f)
    if (full || r.Chance(0.2))
      HostSetting(p, 4, f, static_cast<int>(r.Below(256))), Pause(CallPeriod);
}

void EchoKey(Process& p, DWORD key, int& echoed) {
  if (key > 0xFF || echoed >= 13)
    return;
  char byte = static_cast<char>(key);
  HostPosition(p, 8 + echoed++, 4);
  Pause(CallPeriod);
  HostWrite(p, std::string(1, byte >= 0x20 && byte <= 0x7E ? byte : '?'));
  Pause(CallPeriod);
}

void DrawFrame(Process& p, Rng& r, long frame, bool full, bool withSettings, bool withKeys,
               int& echoed) {
  const std::string sample = "aZ09 !?#@[~]";
  if (full)
    for (int slot = 1; slot <= 8; ++slot)
      HostCustomChar(p, slot, BarRows[slot % 6]), Pause(CallPeriod);
  HostPosition(p, 1, 1), Pause(CallPeriod);
  HostWrite(p, Padded("KORVANE+ sim " + std::to_string(frame))), Pause(CallPeriod);
  if (withKeys)
    EchoKey(p, HostReadKey(p), echoed), Pause(CallPeriod);
  size_t shift = static_cast<size_t>(frame) % sample.size();
  HostPosition(p, 1, 2), Pause(CallPeriod);
  HostWrite(p, Padded("Text: " + sample.substr(shift) + sample.substr(0, shift))),
      Pause(CallPeriod);
  int glyph = 1 + static_cast<int>(frame % 5);
  uint8_t rows[8];
  std::memcpy(rows, BarRows[glyph], 8);
  if ((frame / 5) % 2 == 1)
    std::memset(rows, 0, 4);
  HostCustomChar(p, glyph, rows), Pause(CallPeriod);
  int steps = static_cast<int>(r.Below(61));
  std::string bar = "Bar ";
  for (int cell = 0; cell < 12; ++cell) {
    int fill = std::min(5, std::max(0, steps - cell * 5));
    bar += fill == 0 ? ' ' : static_cast<char>(fill);
  }
  char percent[8];
  std::snprintf(percent, sizeof percent, "%3d%%", steps * 100 / 60);
  bar += std::string(20 - bar.size() - 4, ' ') + percent;
  HostPosition(p, 1, 3), Pause(CallPeriod);
  HostWrite(p, bar), Pause(CallPeriod);
  if (withSettings)
    DrawSettings(p, r, full);
  if (full || frame % 4 == 0) {
    HostPosition(p, 1, 4), Pause(CallPeriod);
    HostWrite(p, Padded("Keys:")), Pause(CallPeriod);
    echoed = 0;
  }
  if (withKeys)
    EchoKey(p, HostReadKey(p), echoed), Pause(CallPeriod);
}

void Settle(Process& p, Role role) {
  if (role == Role::Draw && p.FullDraw) {
    p.FullDraw = false;
    p.RolesNeedingFull--;
  } else if (role == Role::Settings && p.FullSettings) {
    p.FullSettings = false;
    p.RolesNeedingFull--;
  }
}

// A thread of a host process.
void HostThread(Process* p, Role role, uint64_t seed) {
  Desk& desk = *TheDesk;
  Rng r(seed);
  World& w = *desk.TheWorld;
  long frame = 0;
  int echoed = 0;
  const bool single = p->Roles.size() == 1;
  // The first thread of a process opens the session.
  if (role == Role::Draw && (single || p->Roles[0] == Role::Draw)) {
    while (!HostInit(*p) && w.Now() < desk.End && desk.Failed.empty())
      Pause(5000);
  }
  while (w.Now() < desk.End && desk.Failed.empty()) {
    switch (role) {
    case Role::Draw: {
      if (!p->Open) {
        Pause(1000);
        if (single && !HostInit(*p))
          Pause(4000);
        break;
      }
      bool full = p->FullDraw;
      DrawFrame(*p, r, frame++, full, single, single, echoed);
      if (full && p->Open)
        Settle(*p, role);
      // Now and then a host ends its session and starts it again.
      if (single && r.Chance(1.0 / 4000)) {
        HostDone(*p);
        Pause(r.Between(100, 3000));
        HostInit(*p);
      }
      break;
    }
    case Role::Settings: {
      bool full = p->FullSettings;
      DrawSettings(*p, r, full);
      if (full && p->Open)
        Settle(*p, role);
      Pause(CallPeriod * 5);
      break;
    }
    case Role::Keys: {
      DWORD key = HostReadKey(*p);
      (void)key;
      Pause(key <= 0xFF ? 10 : CallPeriod);
      break;
    }
    case Role::DoneInit: {
      Pause(r.Between(10 * 60000, 60 * 60000));
      if (w.Now() >= desk.End)
        break;
      HostDone(*p);
      Pause(r.Between(0, 2000));
      while (!HostInit(*p) && w.Now() < desk.End && desk.Failed.empty())
        Pause(5000);
      break;
    }
    }
  }
}

// ---- The desk's set-up and faults ----

void StartProcess(Process& p) {
  Desk& desk = *TheDesk;
  std::string why;
  if (!Load(p.Driver, p.File, why) || !desk.Win->Install(p.Driver.Module, why)) {
    Fail("process " + std::to_string(p.Id) + ": " + why);
    return;
  }
  p.Alive = true;
  p.Open = false;
  p.Exact = false;
  p.Inside = 0;
  p.OpenCalls.clear();
  p.EarliestCallStart = -1;
  p.StaleSince = -1;
  p.LostAt = -1;
  desk.Win->Processes[p.Id].Id = p.Id;
  desk.Win->Processes[p.Id].Alive = true;
  p.Threads.clear();
  for (size_t i = 0; i < p.Roles.size(); ++i) {
    uint64_t seed = desk.Traffic.Next();
    Process* self = &p;
    Role role = p.Roles[i];
    p.Threads.push_back(
        desk.TheWorld->Start(p.Id, "host", [self, role, seed] { HostThread(self, role, seed); })
            .Id);
  }
}

void KillProcess(Process& p) {
  Desk& desk = *TheDesk;
  desk.TheWorld->KillProcess(p.Id);
  desk.Win->EndProcess(p.Id);
  p.Alive = false;
  p.Open = false;
  p.Inside = 0;
  p.OpenCalls.clear();
  FreeLibrary(p.Driver.Module);
  p.Driver = Api();
  Note("process " + std::to_string(p.Id) + " killed");
}

Display* RandomDisplay(Rng& r, bool pluggedOnly = true) {
  std::vector<Display*> list;
  for (auto& d : TheDesk->Displays)
    if (!pluggedOnly || d->Plugged)
      list.push_back(d.get());
  if (list.empty())
    return nullptr;
  return list[r.Below(static_cast<uint32_t>(list.size()))];
}

// Plugs the display back into the socket that it holds (a display that was moved holds its
// new one from the moment it was pulled), unless it is back already: each unplug may have
// scheduled its own return.
void Replug(Display* d, Ms refuse) {
  Desk& desk = *TheDesk;
  if (d->Plugged)
    return;
  desk.Win->Plug(*d, d->Socket);
  d->Faults.RefuseOpensUntil = refuse > 0 ? desk.TheWorld->Now() + refuse : -1;
  Touched(*d);
  Note("display " + std::to_string(d->Number) + " back on COM" + std::to_string(d->Com));
}

void Unplug(Display* d, Rng& r) {
  Desk& desk = *TheDesk;
  desk.Win->Unplug(*d, GoneErrors[r.Below(6)]);
  d->Faults = PortFaults();
  Touched(*d);
  Note("display " + std::to_string(d->Number) + " unplugged (calls fail with " +
       std::to_string(d->GoneError) + ")");
}

int TakeFreeSocket(Rng& r) {
  Desk& desk = *TheDesk;
  size_t i = r.Below(static_cast<uint32_t>(desk.FreeSockets.size()));
  int s = desk.FreeSockets[i];
  desk.FreeSockets.erase(desk.FreeSockets.begin() + static_cast<long>(i));
  return s;
}

void Count(Fault f, Display* d) {
  TheDesk->FaultCounts[f]++;
  Note(std::string("fault: ") + FaultNames[f] +
       (d ? " on display " + std::to_string(d->Number) + " (COM" + std::to_string(d->Com) + ")"
          : std::string()));
}

// How often each kind of single fault comes, on average (minutes; 0: not on this desk).
double MeanMinutes(Fault kind) {
  Desk& desk = *TheDesk;
  bool idOnly = true;
  for (auto& p : desk.Processes)
    idOnly = idOnly && !p->Parameters.empty();
  switch (kind) {
  case FaultUnplug:
    return 20;
  case FaultGlitch:
    return 30;
  case FaultCut:
  case FaultShort:
  case FaultUnplugInWrite:
  case FaultStall:
    return 60;
  case FaultFlushError:
  case FaultReadError:
  case FaultRefusedReopen:
    return 120;
  case FaultStorm121:
    return 180;
  case FaultViewer:
  case FaultRegistry:
    return 360;
  case FaultMoved:
    return idOnly ? 360 : 0;
  case FaultHubReset:
  case FaultFlushHeld:
    return 720;
  case FaultSleep:
    return 1440;
  case FaultSwap:
    return idOnly && desk.Displays.size() >= 2 ? 2880 : 0;
  case FaultKill:
    return desk.Options.Kind == "four" ? 480 : 0;
  case FaultCount:
    break;
  }
  return 0;
}

// One single fault of the kind, if the desk is calm.
void SingleFault(Fault kind) {
  Desk& desk = *TheDesk;
  World& w = *desk.TheWorld;
  Rng& r = desk.Faults;
  if (desk.Asleep || desk.Current != PatternCalm)
    return;
  Display* d = RandomDisplay(r);
  switch (kind) {
  case FaultUnplug:
  case FaultRefusedReopen: {
    if (!d)
      return;
    Count(kind, d);
    Unplug(d, r);
    Ms gone = r.Chance(0.7) ? r.Between(200, 3000) : r.Between(3000, 60000);
    Ms refuse = kind == FaultRefusedReopen ? r.Between(200, 3000) : 0;
    w.At(w.Now() + gone, [d, refuse] { Replug(d, refuse); });
    break;
  }
  case FaultMoved: {
    if (!d)
      return;
    Count(kind, d);
    Unplug(d, r);
    int old = d->Socket;
    d->Socket = TakeFreeSocket(r);
    desk.FreeSockets.push_back(old);
    w.At(w.Now() + r.Between(500, 5000), [d] { Replug(d, 0); });
    break;
  }
  case FaultSwap: {
    Display* a = RandomDisplay(r);
    Display* b = RandomDisplay(r);
    if (!a || !b || a == b)
      return;
    Count(kind, a);
    int sa = a->Socket, sb = b->Socket;
    Unplug(a, r);
    Unplug(b, r);
    a->Socket = sb;
    b->Socket = sa;
    w.At(w.Now() + r.Between(1000, 5000), [a] { Replug(a, 0); });
    w.At(w.Now() + r.Between(1000, 5000), [b] { Replug(b, 0); });
    break;
  }
  case FaultHubReset:
  case FaultSleep: {
    Count(kind, nullptr);
    Ms back = kind == FaultSleep ? r.Between(3600000, 8 * 3600000) : r.Between(500, 3000);
    if (kind == FaultSleep) {
      if (AnyInside())
        return;
      Note("the machine sleeps until " + Clock(w.Now() + back));
      desk.Asleep = true;
      w.SuspendThreadsUntil(w.Now() + back);
      w.At(w.Now() + back, [] { TheDesk->Asleep = false; });
    }
    for (auto& disp : desk.Displays) {
      if (!disp->Plugged)
        continue;
      Display* x = disp.get();
      Unplug(x, r);
      w.At(w.Now() + back + r.Between(300, 3000), [x] { Replug(x, 0); });
    }
    break;
  }
  case FaultGlitch:
  case FaultFlushError:
  case FaultReadError: {
    // One write, flush or read fails while the display stays attached.
    if (!d)
      return;
    Count(kind, d);
    PortFaults& f = d->Faults;
    const bool write = kind == FaultGlitch, flush = kind == FaultFlushError;
    (write ? f.FailWrites : flush ? f.FailFlushes : f.FailReads) = 1;
    (write ? f.WriteError : flush ? f.FlushError : f.ReadError) = GlitchErrors[r.Below(5)];
    Touched(*d);
    break;
  }
  case FaultCut:
  case FaultShort:
    if (!d)
      return;
    Count(kind, d);
    d->Faults.CutWrites = 1;
    d->Faults.CutSent = static_cast<DWORD>(r.Between(1, 3));
    d->Faults.CutError = kind == FaultCut ? GlitchErrors[r.Below(5)] : 0;
    d->Faults.CutReported = r.Chance(0.5) ? 0 : d->Faults.CutSent;
    Touched(*d);
    break;
  case FaultUnplugInWrite: {
    if (!d)
      return;
    Count(kind, d);
    d->Faults.UnplugAfterBytes = static_cast<long>(r.Between(0, 24));
    Ms gone = r.Between(300, 5000);
    Display* x = d;
    // Back once it went (checked a little later, and again until it has gone).
    std::shared_ptr<std::function<void()>> later = std::make_shared<std::function<void()>>();
    *later = [x, gone, later] {
      if (!x->Plugged)
        TheDesk->TheWorld->At(TheDesk->TheWorld->Now() + gone, [x] { Replug(x, 0); });
      else if (x->Faults.UnplugAfterBytes >= 0)
        TheDesk->TheWorld->At(TheDesk->TheWorld->Now() + 500, *later);
    };
    w.At(w.Now() + 500, *later);
    break;
  }
  case FaultStall:
  case FaultStorm121: {
    if (!d)
      return;
    Count(kind, d);
    d->Faults.Stalled = true;
    d->Faults.StallFails121 = kind == FaultStorm121;
    Touched(*d);
    Display* x = d;
    uint64_t plugin = d->Plugin;
    w.At(w.Now() + r.Between(200, 20000), [x, plugin] {
      if (x->Plugin == plugin) {
        x->Faults.Stalled = false;
        x->Faults.StallFails121 = false;
        TheDesk->TheWorld->WakeAll(x);
        Touched(*x);
      }
    });
    break;
  }
  case FaultViewer: {
    Count(kind, nullptr);
    Ms until = w.Now() + r.Between(2000, 60000);
    desk.Win->ViewerBusyUntil = until;
    ViewerHeldUntil = until;
    break;
  }
  case FaultRegistry: {
    Count(kind, nullptr);
    Registry::Key* k =
        desk.Win->Reg.Find(L"SYSTEM\\CURRENTCONTROLSET\\ENUM\\USB\\VID_5BCD&PID_5BCD");
    k->DenyError = ERROR_ACCESS_DENIED;
    for (auto& disp : desk.Displays)
      Touched(*disp);
    w.At(w.Now() + r.Between(1000, 5000), [k] {
      k->DenyError = 0;
      for (auto& disp : TheDesk->Displays)
        Touched(*disp);
    });
    break;
  }
  case FaultFlushHeld: {
    if (!d)
      return;
    Count(kind, d);
    Ms held = r.Between(500, 5000);
    d->Faults.FlushHeldMs = held;
    Touched(*d);
    Display* x = d;
    Ms until = w.Now() + r.Between(1000, 5000);
    FlushHeldUntil = until + held;
    w.At(until, [x] {
      x->Faults.FlushHeldMs = 0;
      Touched(*x);
    });
    break;
  }
  case FaultKill: {
    std::vector<Process*> alive;
    for (auto& p : desk.Processes)
      if (p->Alive)
        alive.push_back(p.get());
    if (alive.empty())
      return;
    Process* p = alive[r.Below(static_cast<uint32_t>(alive.size()))];
    Count(kind, nullptr);
    KillProcess(*p);
    for (auto& disp : desk.Displays)
      Touched(*disp);
    w.At(w.Now() + r.Between(1000, 10000), [p] {
      StartProcess(*p);
      Note("process " + std::to_string(p->Id) + " started again");
    });
    break;
  }
  case FaultCount:
    break;
  }
}

// ---- Patterns: a few minutes of a display that keeps failing in one way ----

void PatternStep(Display* d, Pattern pattern);

void EndPattern() {
  Desk& desk = *TheDesk;
  World& w = *desk.TheWorld;
  PatternFigures& f = desk.Patterns[desk.Current];
  Ms length = w.Now() - desk.PatternStart;
  // The host threads that the pattern touched: of the processes whose calls were counted, and
  // of those whose display it is.
  int threads = 0;
  for (auto& p : desk.Processes)
    if (desk.PatternProcesses.count(p->Id) ||
        (p->Alive && (OwnDisplay(*p) == desk.PatternDisplay || !OwnDisplay(*p))))
      threads += static_cast<int>(p->Roles.size());
  double share = length > 0 && threads > 0 ? desk.PatternBlocked / (length * threads) : 0;
  f.Time += length;
  f.BlockedMs += desk.PatternBlocked;
  f.Episodes++;
  f.WorstShare = std::max(f.WorstShare, share);
  Note(std::string("pattern ended: ") + PatternNames[desk.Current] + ", host blocked " +
       std::to_string(share * 100) + " %");
  // The user's guide: 5 % for a display that keeps failing in any way, with or without a session
  // with an ID on the desk; a viewer that holds every line costs 5 % of the time over its whole
  // rests, so within the pattern's three minutes one hold of 10 s more.
  const double bound =
      0.05 + (desk.Current == PatternViewerFlap && length > 0 ? 10000.0 / length : 0);
  if (share > bound)
    Fail(std::string("the pattern \"") + PatternNames[desk.Current] + "\" blocked the host " +
         std::to_string(share * 100) + " % of its time, over the " +
         std::to_string(static_cast<int>(bound * 100)) + " % of the user's guide");
  if (Display* x = desk.PatternDisplay) {
    x->Faults = PortFaults();
    TheDesk->TheWorld->WakeAll(x);
    Touched(*x);
    if (!x->Plugged)
      Replug(x, 0);
  }
  desk.Win->ViewerBusyUntil = -1;
  desk.Current = PatternCalm;
  desk.PatternDisplay = nullptr;
}

void StartPattern() {
  Desk& desk = *TheDesk;
  World& w = *desk.TheWorld;
  Rng& r = desk.Faults;
  if (desk.Asleep || desk.Current != PatternCalm)
    return;
  Display* d = RandomDisplay(r);
  if (!d || desk.Win->ViewerBusyUntil > w.Now())
    return;
  Pattern p = static_cast<Pattern>(1 + r.Below(PatternCount - 1));
  desk.Current = p;
  desk.PatternStart = w.Now();
  desk.PatternBlocked = 0;
  desk.PatternProcesses.clear();
  desk.PatternDisplay = d;
  Note(std::string("pattern: ") + PatternNames[p] + " on display " + std::to_string(d->Number));
  Touched(*d);
  PortFaults& f = d->Faults;
  switch (p) {
  case PatternWrites31:
  case PatternWrites1167:
    f.FailWrites = -1;
    f.WriteError = p == PatternWrites31 ? 31 : 1167;
    break;
  case PatternFlushes31:
    f.FailFlushes = -1;
    f.FlushError = 31;
    break;
  case PatternShortWrites:
    f.CutWrites = -1;
    f.CutSent = 1;
    f.CutError = 0;
    break;
  case PatternTimeouts121:
    f.Stalled = true;
    f.StallFails121 = true;
    break;
  case PatternViewerFlap:
    desk.Win->ViewerBusyUntil = w.Now() + 180000;
    ViewerHeldUntil = w.Now() + 180000;
    PatternStep(d, p);
    break;
  default:
    PatternStep(d, p);
    break;
  }
  w.At(w.Now() + 180000, [] {
    if (TheDesk->Current != PatternCalm)
      EndPattern();
  });
}

// The next step of a pattern that comes and goes.
void PatternStep(Display* d, Pattern pattern) {
  Desk& desk = *TheDesk;
  World& w = *desk.TheWorld;
  Rng& r = desk.Faults;
  if (desk.Current != pattern || desk.PatternDisplay != d)
    return;
  Ms next = 0;
  switch (pattern) {
  case PatternFlapping:
  case PatternRefusedFlap:
  case PatternViewerFlap:
    if (d->Plugged) {
      Unplug(d, r);
      next = r.Between(200, 1000);
    } else {
      Replug(d, pattern == PatternRefusedFlap ? r.Between(200, 2000) : 0);
      next = r.Between(300, 3000);
    }
    break;
  case PatternStallFlap:
    d->Faults.Stalled = !d->Faults.Stalled;
    w.WakeAll(d);
    Touched(*d);
    next = d->Faults.Stalled ? r.Between(200, 2000) : r.Between(300, 1800);
    break;
  default:
    return;
  }
  w.At(w.Now() + next, [d, pattern] { PatternStep(d, pattern); });
}

// ---- The run ----

void ScheduleFault(Fault kind, Ms at) {
  TheDesk->TheWorld->At(at, [kind] {
    SingleFault(kind);
    double mean = MeanMinutes(kind) * 60000;
    ScheduleFault(kind,
                  TheDesk->TheWorld->Now() + TheDesk->Faults.Between(static_cast<Ms>(mean * 0.2),
                                                                     static_cast<Ms>(mean * 1.8)));
  });
}

void SchedulePatterns(Ms at) {
  Desk& desk = *TheDesk;
  desk.TheWorld->At(at, [] {
    StartPattern();
    SchedulePatterns(TheDesk->TheWorld->Now() + TheDesk->Faults.Between(1800000, 7200000));
  });
}

void ScheduleKeys(Display* d, Ms at) {
  Desk& desk = *TheDesk;
  desk.TheWorld->At(at, [d] {
    Desk& k = *TheDesk;
    const char keys[] = "UDLR\r";
    if (d->Plugged) {
      emulator::ScheduleBytes(d->Core, k.TheWorld->Now(),
                              {static_cast<uint8_t>(keys[k.Traffic.Below(5)])});
      k.Win->ArmDisplayTimer(*d);
    }
    ScheduleKeys(d, k.TheWorld->Now() + k.Traffic.Between(300, 5000));
  });
}

void Hourly(Ms at) {
  TheDesk->TheWorld->At(at, [] {
    Desk& k = *TheDesk;
    char line[200];
    std::snprintf(line, sizeof line, "hour: %lld host calls, %llu Windows calls, digest %016llx",
                  k.HostCalls, static_cast<unsigned long long>(k.Win->Calls),
                  static_cast<unsigned long long>(k.Win->Digest));
    Note(line);
    if (k.Log)
      std::fflush(k.Log);
    Hourly(k.TheWorld->Now() + 3600000);
  });
}

// A call that never returns (a thread that waits for a lock or a condition that nothing wakes)
// keeps no world from going on while timers are due: every 30 s, no call of a live process may
// have begun longer ago than a call may last, a held flush, a busy viewer and the calls of the
// process's other threads ahead of it included.
const Ms HungCallMs = 120000;

void Watchdog(Ms at) {
  TheDesk->TheWorld->At(at, [] {
    Desk& k = *TheDesk;
    const Ms now = k.TheWorld->Now();
    for (auto& p : k.Processes)
      if (p->Alive && !p->OpenCalls.empty() && *p->OpenCalls.begin() < now - HungCallMs &&
          FlushHeldUntil < *p->OpenCalls.begin()) {
        Fail("a call of process " + std::to_string(p->Id) + " has not returned for " +
             std::to_string((now - *p->OpenCalls.begin()) / 1000) + " s");
        return;
      }
    Watchdog(now + 30000);
  });
}

bool SetUp(Desk& desk, std::string& why) {
  const DeskOptions& o = desk.Options;
  std::vector<uint16_t> ids;
  std::vector<std::vector<std::string>> processes; // parameters per process
  std::vector<std::vector<Role>> roles;
  if (o.Kind == "one") {
    ids = {0x4B2A};
    processes = {{""}};
    roles = {{Role::Draw}};
  } else if (o.Kind == "two") {
    ids = {0x4B2A, 0x0042};
    processes = {{"4B2A"}, {""}};
    roles = {{Role::Draw}, {Role::Draw}};
  } else if (o.Kind == "four") {
    ids = {0x1001, 0x1002, 0x1003, 0x1004};
    processes = {{"1001"}, {"1002"}, {"1003"}};
    roles = {{Role::Draw}, {Role::Draw}, {Role::Draw}};
  } else if (o.Kind == "threads") {
    ids = {0x4B2A};
    processes = {{""}};
    roles = {{Role::Draw, Role::Keys, Role::Settings, Role::DoneInit}};
  } else {
    why = "no desk kind \"" + o.Kind + "\" (one, two, four or threads)";
    return false;
  }
  int socket = 0;
  for (uint16_t id : ids) {
    auto d = std::make_unique<Display>();
    d->Number = static_cast<int>(desk.Displays.size());
    d->Id = id;
    d->Core.KeepRecord = false;
    d->Core.Answer.Id = id;
    // What another program left on the port: another speed, flow control, no timeouts.
    d->Line.DCBlength = sizeof(DCB);
    d->Line.BaudRate = 115200;
    d->Line.fBinary = 1;
    d->Line.fOutxCtsFlow = 1;
    d->Line.fOutX = 1;
    d->Line.fInX = 1;
    d->Line.ByteSize = 7;
    d->Line.Parity = EVENPARITY;
    d->Line.StopBits = TWOSTOPBITS;
    d->NoFlush = desk.Faults.Chance(0.25);
    desk.Win->Plug(*d, socket++);
    desk.Win->Displays.push_back(d.get());
    desk.Displays.push_back(std::move(d));
  }
  desk.InstalledInstances = static_cast<int>(ids.size());
  for (int s = socket; s < socket + 2; ++s)
    desk.FreeSockets.push_back(s);
  desk.InstalledInstances += 2; // the free sockets' instances, once used, stay installed
  // Each process its own copy of the driver, under a file name of its own.
  wchar_t folder[MAX_PATH];
  DWORD n = GetTempPathW(MAX_PATH, folder);
  if (n == 0 || n >= MAX_PATH) {
    why = "no temporary folder";
    return false;
  }
  for (size_t i = 0; i < processes.size(); ++i) {
    auto p = std::make_unique<Process>();
    p->Id = static_cast<int>(i + 1);
    p->Parameters = processes[i][0];
    p->WantedId = static_cast<uint16_t>(std::strtoul(p->Parameters.c_str(), nullptr, 16));
    p->Roles = roles[i];
    p->File = std::wstring(folder) + L"KORVANE-sim-" + std::to_wstring(GetCurrentProcessId()) +
              L"-" + std::to_wstring(p->Id) + L".dll";
    if (!CopyFileW(o.Dll.c_str(), p->File.c_str(), FALSE)) {
      why = "cannot copy the driver (error " + std::to_string(GetLastError()) + ")";
      return false;
    }
    p->Expected.Reset();
    desk.Processes.push_back(std::move(p));
  }
  return true;
}

void TearDown(Desk& desk) {
  for (auto& p : desk.Processes) {
    if (p->Driver.Module)
      FreeLibrary(p->Driver.Module);
    DeleteFileW(p->File.c_str());
  }
}

} // namespace

int RunDesk(const DeskOptions& options) {
  Desk desk;
  desk.Options = options;
  TheDesk = &desk;
  LastFaultAt.clear();
  FlushHeldUntil = ViewerHeldUntil = -1;
  Rng seeds(options.Seed);
  desk.TheWorld = std::make_unique<World>(seeds.Next());
  desk.Win = std::make_unique<SimWindows>(*desk.TheWorld);
  desk.Win->BrokenRule = options.BreakWorldRule;
  desk.Faults = Rng(seeds.Next());
  desk.Traffic = Rng(seeds.Next());
  if (!options.LogFile.empty()) {
    desk.Log = std::fopen(options.LogFile.c_str(), "w");
    if (!desk.Log) {
      std::fprintf(stderr, "sim: cannot write %s\n", options.LogFile.c_str());
      return 2;
    }
  }
  std::string why;
  if (!SetUp(desk, why)) {
    std::fprintf(stderr, "sim: %s\n", why.c_str());
    TearDown(desk);
    return 2;
  }
  World& w = *desk.TheWorld;
  desk.End = static_cast<Ms>(options.Days * 86400000.0);
  char start[160];
  std::snprintf(start, sizeof start, "desk %s, seed %llu, %g days, tick count from %lu",
                options.Kind.c_str(), static_cast<unsigned long long>(options.Seed), options.Days,
                static_cast<unsigned long>(w.TickStartValue()));
  Note(start);
  for (size_t i = 0; i < desk.Processes.size(); ++i) {
    Process* p = desk.Processes[i].get();
    w.At(static_cast<Ms>(i) * 1500, [p] { StartProcess(*p); });
  }
  for (auto& d : desk.Displays)
    ScheduleKeys(d.get(), desk.Traffic.Between(300, 5000));
  for (int f = 0; f < FaultCount; ++f) {
    double mean = MeanMinutes(static_cast<Fault>(f)) * 60000;
    if (mean > 0)
      ScheduleFault(static_cast<Fault>(f),
                    desk.Faults.Between(static_cast<Ms>(mean * 0.1), static_cast<Ms>(mean * 1.5)));
  }
  SchedulePatterns(desk.Faults.Between(600000, 3600000));
  Hourly(3600000);
  Watchdog(30000);
  bool ran = w.RunUntil(desk.End + 120000, [&desk] { return !desk.Failed.empty(); });
  if (!ran)
    Fail(w.Failure);
  if (desk.Current != PatternCalm && desk.Failed.empty())
    EndPattern();
  // Every session ends; then nothing may be left.
  long left = 0;
  // The host threads run again for their Done, also when the run ended while the machine slept:
  // it stays asleep for the checks (its displays are away until it wakes), so that no screen is
  // held to its host's while they are.
  w.SuspendThreadsUntil(0);
  if (desk.Failed.empty()) {
    for (auto& p : desk.Processes) {
      if (!p->Alive)
        continue;
      Process* self = p.get();
      w.Start(p->Id, "end", [self] { CallDone(*self); });
    }
    if (!w.RunUntil(w.Now() + 600000))
      Fail(w.Failure);
    TakeTrace();
    for (auto& entry : desk.Win->Processes)
      left += entry.second.OpenKeys + entry.second.OpenPorts + entry.second.OpenMutexes +
              entry.second.OpenEvents;
    if (left != 0)
      Fail(std::to_string(left) + " handles left open after every session's Done");
  }
  // Figures.
  Ms hours = std::max<Ms>(1, w.Now() / 3600000);
  long returns = 0;
  double worst = 0;
  std::string worstCall = "none";
  for (auto& p : desk.Processes) {
    returns += p->Returns;
    if (p->WorstCallMs > worst) {
      worst = p->WorstCallMs;
      worstCall = p->WorstCall;
    }
  }
  if (!options.Quiet) {
    std::printf(
        "desk %s, seed %llu, %.2f simulated days (tick count from %lu), %s\n", options.Kind.c_str(),
        static_cast<unsigned long long>(options.Seed), static_cast<double>(w.Now()) / 86400000.0,
        static_cast<unsigned long>(w.TickStartValue()), sizeof(void*) == 8 ? "64-bit" : "32-bit");
    std::printf("host calls %lld, Windows calls %llu, thread switches %llu\n", desk.HostCalls,
                static_cast<unsigned long long>(desk.Win->Calls),
                static_cast<unsigned long long>(w.Switches));
    std::printf("returns traced: %ld; screens exact at %ld of %ld checks, %ld returns to exact, "
                "the longest %lld ms after its last fault\n",
                returns, desk.ScreensExact, desk.ScreensChecked, desk.Convergences,
                static_cast<long long>(desk.LongestConvergence));
    std::printf("faults:");
    for (int f = 0; f < FaultCount; ++f)
      if (desk.FaultCounts[f])
        std::printf(" %s %ld;", FaultNames[f], desk.FaultCounts[f]);
    std::printf("\nworst call %.0f ms (DISPLAYDLL_%s)\n", worst, worstCall.c_str());
    for (int p = 1; p < PatternCount; ++p)
      if (desk.Patterns[p].Episodes)
        std::printf("pattern %-28s %ld x 3 min, host blocked %.2f %% (worst %.2f %%)\n",
                    PatternNames[p], desk.Patterns[p].Episodes,
                    100.0 * desk.Patterns[p].BlockedMs /
                        std::max<double>(1, static_cast<double>(desk.Patterns[p].Time)),
                    100.0 * desk.Patterns[p].WorstShare);
    std::printf("trace lines %ld, %.1f an hour, at most %ld in one hour of one process\n",
                desk.TraceTotal, static_cast<double>(desk.TraceTotal) / static_cast<double>(hours),
                desk.WorstTraceHour);
    std::printf("handles left at the end: %ld\n", left);
    std::printf("findings: %ld restores after another session's query in the quiet\n",
                desk.ForeignCompletions);
    std::printf("digest %016llx\n", static_cast<unsigned long long>(desk.Win->Digest));
  }
  int result = 0;
  if (!desk.Failed.empty()) {
    std::printf("FAILED: %s\nthe last trace lines:\n", desk.Failed.c_str());
    for (const std::string& line : desk.RecentTrace)
      std::printf("  %s\n", line.c_str());
    std::printf("replay: bash scripts/sim.sh %g %llu --desk %s\n", options.Days,
                static_cast<unsigned long long>(options.Seed), options.Kind.c_str());
    result = 1;
  } else {
    std::printf("every check held\n");
  }
  if (desk.Log)
    std::fclose(desk.Log);
  TearDown(desk);
  desk.Processes.clear();
  TheDesk = nullptr;
  return result;
}

} // namespace sim
