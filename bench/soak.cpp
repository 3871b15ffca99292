// korvane_soak: the demo's kind of host traffic on KORVANE.dll, ten calls a second, while the
// emulated display vanishes and comes back at random intervals: on the same COM port, as the
// same instance under another COM number, or as another instance on another port (another USB
// socket), as Windows re-enumerates a display. The session is started with the display's ID:
// while it is gone, another display (another ID) now and then appears on the session's COM
// number, and may hear nothing but the ID query. And now and then one write fails while the
// display stays attached (as a USB glitch fails a call on Windows): the driver closes, reopens
// and restores, and the screen must still be exact. Run it through scripts/soak.sh; the test
// run has a short one (bench/CMakeLists.txt).
//   korvane_soak [--minutes M] [--seed S] [--dll FILE] [--expect-leak]
//     (default 10 minutes, seed from the clock, KORVANE.dll; --expect-leak: FILE is a copy of
//     the driver with a planted leak, which the handle measure must see)
//
// Every call the host makes also goes, as the same command bytes, straight to a second emulated
// display that is never unplugged and that the driver never sees (it is not installed). Its
// screen is what the driver's display must show: the screen before the unplug plus whatever the
// host drew while the display was gone. After each return, as soon as the driver has reopened
// the display (its first bytes arrived), both screens are compared as text with the state line
// and as pictures. Before each unplug they are compared too, which checks the comparison.
//
// The handle measure (tests/bed/handle_probe.h) is taken before the run and after
// DISPLAYDLL_Done, which must be the same, and at each return while the driver is lost, which
// must all be the same as the first of them: while lost the driver holds no port, only its
// claim on its display (which it keeps for the session's life, so that no other session takes
// the display while it is away), so that a handle left behind by one loss and return shows at
// the next. What
// Windows opens on first use and keeps for the life of the process is opened before the first
// measure, by one DISPLAYDLL_Init and Done as the run's own: Wine's first OutputDebugStringW
// in a process, the first trace line, opens two handles that stay open.
//
// Exits 1 when a screen did not come back exactly, when a handle measure differs from the one
// before the run (with --expect-leak: when the measure after the run does not), or when the
// test bed failed; 2 on a bad command line.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <random>
#include <sstream>
#include <string>

#include "bench/bare_port.h"
#include "bench/host_calls.h"
#include "bench/stopwatch.h"
#include "tests/bed/bed.h"
#include "tests/bed/driver_calls.h"
#include "tests/bed/handle_probe.h"
#include "tests/bed/plugging.h"
#include "tools/bar_graph.h"

namespace {

const int Coms[2] = {61, 62};
const wchar_t* const Instances[2] = {L"0001", L"0002"};
const int MirrorCom = 69;
const char Answer[] = "id=4B2A";
const char SessionId[] = "4B2A";
const char StrangerAnswer[] = "id=0042";
const DWORD GlitchError = 31;    // ERROR_GEN_FAILURE, as a USB serial driver fails a call
const double CallPeriodMs = 100; // ten calls a second
const double KeyPeriodMs = 1500; // a key press on the display about this often
const double RestoreDeadlineMs = 5000;
const char KeyBytes[] = "UDLR\r";

// The host: the demo's rows, a bar graph from custom characters that are redefined now and
// then, brightness, contrast, backlight, outputs and fans, and key polls whose keys are echoed
// on row 4. One driver call per Next().
class SoakTraffic {
public:
  SoakTraffic(HostCalls& host, uint32_t seed) : Host(host), Random(seed) {}

  void Next() {
    if (Pending.empty())
      QueueFrame();
    std::function<void()> call = Pending.front();
    Pending.pop_front();
    call();
  }

  int KeysRead() const { return Keys; }

private:
  int Pick(int below) { return static_cast<int>(Random() % static_cast<uint32_t>(below)); }

  static std::string Padded(const std::string& text) {
    std::string line = text.substr(0, DisplayColumns);
    line.resize(DisplayColumns, ' ');
    return line;
  }

  void Row(int row, const std::string& text) {
    Pending.push_back([=] { Host.SetPosition(1, row); });
    Pending.push_back([=] { Host.Write(Padded(text)); });
  }

  void PollKey() {
    Pending.push_back([this] {
      DWORD key = Host.ReadKey();
      if (key > 0xFF)
        return;
      ++Keys;
      char byte = static_cast<char>(key);
      std::string echo(1, byte >= 0x20 && byte <= 0x7E ? byte : '?');
      int column = KeysColumn + Echoed++;
      if (column > DisplayColumns)
        return;
      Pending.push_front([=] { Host.Write(echo); });
      Pending.push_front([=] { Host.SetPosition(column, 4); });
    });
  }

  void QueueFrame() {
    const int frame = Frame++;
    Pending.push_back([this] { Host.SetBrightness(64 + Pick(192)); });
    Row(1, "KORVANE+ soak " + std::to_string(frame));
    PollKey();
    const std::string sample = "aZ09 !?#@[~]";
    const size_t shift = static_cast<size_t>(frame) % sample.size();
    Row(2, "Text: " + sample.substr(shift) + sample.substr(0, shift));
    PollKey();
    // One bar glyph redefined each frame: full columns, or only its lower half lit.
    const int glyph = 1 + frame % BarGlyphs;
    uint8_t rows[8];
    BarGlyphRows(glyph, rows);
    if ((frame / BarGlyphs) % 2 == 1)
      std::memset(rows, 0, 4);
    Pending.push_back([=] { Host.CustomChar(glyph, rows); });
    const int steps = Pick(61);
    Pending.push_back([=] { Host.SetPosition(1, 3); });
    Pending.push_back([=] { Host.Write(Host.BarRow(steps)); });
    PollKey();
    Pending.push_back([=] { Host.SetBacklight(frame % 7 != 3); });
    Pending.push_back([this] { Host.SetContrast(Pick(256)); });
    Pending.push_back([this] { Host.SetGPO(1 + Pick(3), Pick(2) == 1); });
    Pending.push_back([this] { Host.SetFan(1 + Pick(2), Pick(256)); });
    if (frame % 4 == 0) {
      Row(4, "Keys:");
      Pending.push_back([this] { Echoed = 0; });
    }
    PollKey();
  }

  HostCalls& Host;
  std::mt19937 Random;
  std::deque<std::function<void()>> Pending;
  int Frame = 0, Echoed = 0, Keys = 0;
};

struct Figures {
  int Unplugs = 0, Returns = 0, Exact = 0, NotBack = 0;
  int ReturnsByKind[3] = {};
  int SameBeforeUnplug = 0, ProbesWhileLost = 0, ProbesWhileLostEqual = 0;
  double LongestRestoreMs = 0;
  int Strangers = 0, StrangerQueries = 0, StrangerOtherBytes = 0;
  int Glitches = 0, GlitchesExact = 0;
};

// Whether `bytes` is nothing but ID queries; counts them.
bool OnlyIdQueries(const Bytes& bytes, int& queries) {
  for (size_t i = 0; i < bytes.size(); i += 2) {
    if (i + 1 >= bytes.size() || bytes[i] != 0xFE || bytes[i + 1] != 0x35)
      return false;
    ++queries;
  }
  return true;
}

const char* const ReturnKinds[3] = {"on the same COM port",
                                    "as the same instance under another COM number",
                                    "as another instance on another COM port"};

// Both screens as text and as pictures; prints them when they differ.
bool SameScreens(int com, const char* when) {
  std::string driver = ScreenText(com, "soak-driver.txt");
  std::string mirror = ScreenText(MirrorCom, "soak-mirror.txt");
  bool same = !driver.empty() && driver == mirror &&
              DisplayFile("png", com, "soak-driver.png") ==
                  DisplayFile("png", MirrorCom, "soak-mirror.png");
  if (!same)
    std::printf("screens differ %s:\nthe driver's display (COM%d):\n%sthe host's calls alone:\n%s",
                when, com, driver.c_str(), mirror.c_str());
  return same;
}

// Whether the bytes that a display received (as the emulator's hex) hold more than ID queries:
// with an ID, an attempt asks first, and the restore follows only an answer.
bool RestoreArrived(const std::string& hex) {
  size_t at = 0;
  while (hex.compare(at, 4, "FE35") == 0 || hex.compare(at, 4, "fe35") == 0)
    at += 4;
  return at < hex.size();
}

struct Options {
  double Minutes = 10;
  uint32_t Seed = GetTickCount();
  std::wstring Dll = L"KORVANE.dll";
  bool ExpectLeak = false;
};

bool ParseArguments(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--minutes") == 0 && i + 1 < argc)
      options.Minutes = std::atof(argv[++i]);
    else if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc)
      options.Seed = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 0));
    else if (std::strcmp(argv[i], "--dll") == 0 && i + 1 < argc) {
      const std::string file = argv[++i];
      options.Dll.assign(file.begin(), file.end());
    } else if (std::strcmp(argv[i], "--expect-leak") == 0)
      options.ExpectLeak = true;
    else
      return false;
  }
  return options.Minutes > 0;
}

} // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseArguments(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: korvane_soak [--minutes M] [--seed S] [--dll FILE] [--expect-leak]\n");
    return 2;
  }
  const double minutes = options.Minutes;
  const uint32_t seed = options.Seed;
  const std::string dll(options.Dll.begin(), options.Dll.end());
  UseDriverFile(options.Dll.c_str());
  std::mt19937 random(seed);
  auto between = [&](double lowMs, double highMs) {
    return std::uniform_real_distribution<double>(lowMs, highMs)(random);
  };

  Driver();
  CountDriverCalls();
  ResetRegistry();
  PlugDisplay(MirrorCom);
  HANDLE mirror = OpenAndConfigurePort(PortPath(MirrorCom));
  if (mirror == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "korvane_soak: cannot open the mirror display COM%d\n", MirrorCom);
    return 1;
  }
  int instance = 0, com = 0; // which of the two instances and COM ports the display is on now
  AttachDisplay(Instances[instance], Coms[com], Answer);
  // What Windows opens on first use and keeps (the first trace line's two handles) is opened
  // before the measure, by an Init and Done as the run's own.
  InitResult warmUp = InitDriver(SessionId);
  Driver().Done();
  if (warmUp.Ok != 1) {
    std::fprintf(stderr, "korvane_soak: DISPLAYDLL_Init failed: %s\n",
                 warmUp.Text ? warmUp.Text : "");
    return 1;
  }
  const HandleProbe before = ProbeHandles();
  HandleProbe firstWhileLost = before;
  InitResult init = InitDriver(SessionId);
  if (init.Ok != 1) {
    std::fprintf(stderr, "korvane_soak: DISPLAYDLL_Init failed: %s\n", init.Text ? init.Text : "");
    return 1;
  }

  HostCalls host(Driver(), mirror);
  DrawDemoScreen(host);
  SoakTraffic traffic(host, seed ^ 0x5A5A5A5A);
  Figures figures;
  bool present = true, awaitingRestore = false;
  bool otherInstanceInstalled = false;
  // A stranger on the session's COM number while the display is gone, from strangerAtMs on.
  bool strangerDue = false, strangerIn = false;
  double strangerAtMs = 0;
  // A write that fails once while the display stays: armed, failed, then compared.
  enum { NoGlitch, GlitchArmed, GlitchFailed } glitch = NoGlitch;
  const double startMs = NowMicroseconds() / 1000;
  const double endMs = startMs + minutes * 60000;
  double unplugAtMs = startMs + between(1000, 10000), returnAtMs = 0, returnedAtMs = 0;
  double glitchAtMs = startMs + between(2000, 20000);
  LONG opensAtGlitch = 0;
  double nextKeyMs = startMs + KeyPeriodMs;
  std::printf("soak: %.2f minutes, seed %u, %s, the session started with the display's ID; the "
              "display gone 0.2 to 3 s, present 1 to 10 s\n",
              minutes, seed, dll.c_str());
  std::fflush(stdout);

  for (long tick = 0;; ++tick) {
    double nowMs = NowMicroseconds() / 1000;
    // A call that was kept waiting by more than one period is not made up for.
    if (nowMs - (startMs + tick * CallPeriodMs) > CallPeriodMs)
      tick = static_cast<long>((nowMs - startMs) / CallPeriodMs);
    const double dueMs = startMs + tick * CallPeriodMs;
    if (dueMs > nowMs)
      Sleep(static_cast<DWORD>(dueMs - nowMs));
    nowMs = NowMicroseconds() / 1000;
    // The run ends with the display present and every return and failed write restored: a
    // glitch armed before the end is played out (its write fails, the attempt restores it).
    if (nowMs >= endMs && !awaitingRestore && present && glitch == NoGlitch)
      break;

    // No unplug while a failed write waits for its attempt: the screen is not restored yet.
    if (present && !awaitingRestore && glitch == NoGlitch && nowMs >= unplugAtMs && nowMs < endMs) {
      figures.SameBeforeUnplug += SameScreens(Coms[com], "just before an unplug");
      Unplug(Coms[com]);
      ++figures.Unplugs;
      present = false;
      returnAtMs = nowMs + between(200, 3000);
      strangerDue = random() % 3 == 0;
      strangerAtMs = nowMs + (returnAtMs - nowMs) / 4;
    } else if (!present && strangerDue && !strangerIn && nowMs >= strangerAtMs) {
      Replug(Coms[com], StrangerAnswer);
      strangerIn = true;
      ++figures.Strangers;
    } else if (!present && nowMs >= returnAtMs) {
      if (strangerIn) {
        if (!OnlyIdQueries(TakeReceived(Coms[com]), figures.StrangerQueries)) {
          ++figures.StrangerOtherBytes;
          std::printf("the other display on COM%d heard more than the ID query\n", Coms[com]);
        }
        Unplug(Coms[com]);
        strangerIn = strangerDue = false;
      }
      // The driver noticed the loss at its first call after the unplug: it holds no port.
      const HandleProbe whileLost = ProbeHandles();
      if (figures.ProbesWhileLost++ == 0)
        firstWhileLost = whileLost;
      figures.ProbesWhileLostEqual += whileLost == firstWhileLost;
      // Two returns in three on the same COM port; the others under the registry as Windows
      // re-enumerates a device, half each way.
      const uint32_t draw = random() % 6;
      const int kind = draw < 4 ? 0 : static_cast<int>(draw) - 3;
      const int otherCom = 1 - com, otherInstance = 1 - instance;
      if (kind == 1) {
        // Windows gave the same device another COM number.
        InstallInstance(Instances[instance], TestService, ComName(Coms[otherCom]));
        if (otherInstanceInstalled)
          InstallInstance(Instances[otherInstance], TestService, ComName(Coms[com]));
        com = otherCom;
      } else if (kind == 2) {
        // Another USB socket: another instance, another COM port; the old one stays installed.
        InstallInstance(Instances[otherInstance], TestService, ComName(Coms[otherCom]));
        otherInstanceInstalled = true;
        instance = otherInstance;
        com = otherCom;
      }
      Replug(Coms[com], Answer);
      ++figures.ReturnsByKind[kind];
      present = awaitingRestore = true;
      returnedAtMs = nowMs;
      unplugAtMs = nowMs + between(1000, 10000);
    }
    if (present && nowMs >= nextKeyMs) {
      const char key = KeyBytes[random() % (sizeof KeyBytes - 1)];
      SendFromDisplay(Coms[com], {static_cast<uint8_t>(key)});
      nextKeyMs = nowMs + KeyPeriodMs;
    }

    if (present && !awaitingRestore && glitch == NoGlitch && nowMs >= glitchAtMs && nowMs < endMs) {
      FailDriverCalls(FailingCall::WriteFile, GlitchError, 1);
      glitch = GlitchArmed;
    }

    traffic.Next();

    if (glitch == GlitchFailed && CountDriverCalls().PortOpens > opensAtGlitch &&
        PortsHeldOpen() > 0) {
      // The call that made the attempt after the failed write reopened the display and restored
      // it (the attempt comes at once, or when a second has passed since the last one, or, after
      // a failed write soon after a return, after a longer wait, with looks at the registry that
      // open no port meanwhile).
      ++figures.Glitches;
      figures.GlitchesExact += SameScreens(Coms[com], "after a failed write");
      glitch = NoGlitch;
      glitchAtMs = NowMicroseconds() / 1000 + between(5000, 30000);
    } else if (glitch == GlitchArmed && FailedDriverCalls() > 0) {
      StopFailing();
      glitch = GlitchFailed;
      opensAtGlitch = CountDriverCalls().PortOpens;
    }

    if (awaitingRestore) {
      const double sinceMs = NowMicroseconds() / 1000 - returnedAtMs;
      if (RestoreArrived(Emulator("bytes " + std::to_string(Coms[com])))) {
        ++figures.Returns;
        figures.Exact += SameScreens(Coms[com], "after a return");
        if (sinceMs > figures.LongestRestoreMs)
          figures.LongestRestoreMs = sinceMs;
        awaitingRestore = false;
      } else if (sinceMs > RestoreDeadlineMs) {
        ++figures.Returns;
        ++figures.NotBack;
        std::printf("the display on COM%d got nothing within %.0f ms of its return\n", Coms[com],
                    RestoreDeadlineMs);
        awaitingRestore = false;
      }
    }
  }
  const bool sameAtEnd = SameScreens(Coms[com], "at the end");
  const DriverCalls calls = CountDriverCalls();
  Driver().Done();
  const HandleProbe after = ProbeHandles();
  CloseHandle(mirror);
  ResetBed();

  const bool leaked = !(after == before);
  std::ostringstream beforeText, afterText;
  beforeText << before;
  afterText << after;
  const double ranMs = NowMicroseconds() / 1000 - startMs;
  std::printf("ran %.1f s: %d host calls, %d keys read; %ld recovery attempts (registry walks "
              "besides DISPLAYDLL_Init's), %ld port opens\n",
              ranMs / 1000, host.Calls(), traffic.KeysRead(), static_cast<long>(calls.Walks - 1),
              static_cast<long>(calls.PortOpens));
  std::printf("unplugs: %d; returns: %d (%d %s, %d %s, %d %s)\n", figures.Unplugs, figures.Returns,
              figures.ReturnsByKind[0], ReturnKinds[0], figures.ReturnsByKind[1], ReturnKinds[1],
              figures.ReturnsByKind[2], ReturnKinds[2]);
  std::printf("screens back exactly: %d of %d returns (%d got nothing within %.0f ms); the "
              "longest from a return to the restored screen: %.0f ms\n",
              figures.Exact, figures.Returns, figures.NotBack, RestoreDeadlineMs,
              figures.LongestRestoreMs);
  std::printf("  compared with a second emulated display that got the host's calls directly and "
              "was never unplugged, as text with the state line and as pictures; the screens "
              "were the same just before %d of %d unplugs, and %s at the end\n",
              figures.SameBeforeUnplug, figures.Unplugs, sameAtEnd ? "the same" : "NOT the same");
  std::printf("another display (ID 0x42) on the session's COM number while it was gone: %d times; "
              "it heard %d ID queries and %s\n",
              figures.Strangers, figures.StrangerQueries,
              figures.StrangerOtherBytes ? "MORE" : "nothing else");
  std::printf("a write failed (error %lu) while the display stayed: %d times; the screen exact "
              "after the restore %d times\n",
              GlitchError, figures.Glitches, figures.GlitchesExact);
  std::printf("longest call: %.2f ms (%s)\n", host.LongestCallMs(), host.LongestCall());
  std::printf(
      "handle measure: before %s, after %s: %s; while lost %d of %d the same as the first time\n",
      beforeText.str().c_str(), afterText.str().c_str(), leaked ? "LEAKED" : "the same",
      figures.ProbesWhileLostEqual, figures.ProbesWhileLost);
  if (options.ExpectLeak)
    std::printf("%s has a planted leak: the measure %s\n", dll.c_str(),
                leaked ? "saw it" : "MISSED it");

  const bool bedFailed = BedHadTrouble(); // the bed helpers have reported what failed
  const bool handlesAsWanted =
      options.ExpectLeak ? leaked
                         : !leaked && figures.ProbesWhileLostEqual == figures.ProbesWhileLost;
  const bool ok = !bedFailed && handlesAsWanted && figures.Returns > 0 &&
                  figures.Exact == figures.Returns && figures.SameBeforeUnplug == figures.Unplugs &&
                  sameAtEnd && figures.StrangerOtherBytes == 0 &&
                  figures.GlitchesExact == figures.Glitches;
  std::printf("%s\n", ok ? "soak passed" : "soak FAILED");
  return ok ? 0 : 1;
}
