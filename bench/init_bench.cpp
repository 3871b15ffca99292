// DISPLAYDLL_Init without an ID, with one installed instance and with 64 of which only the last
// is present, against what it cannot do without: opening and configuring the chosen port; and
// the same Init, which writes its trace (a line for each instance), against KORVANE-untraced.dll,
// the same driver with the trace compiled out.
#include "bench/benches.h"

#include <cstdio>
#include <cstring>
#include <functional>

#include "bench/bare_port.h"
#include "bench/report.h"
#include "bench/stopwatch.h"
#include "tests/bed/bed.h"
#include "tests/bed/image_imports.h"

namespace {

const int Com = 92;
const int FirstUnpluggedCom = 100;

std::wstring InstanceName(int index) {
  wchar_t name[8];
  std::swprintf(name, 8, L"%04d", index);
  return name;
}

// `instances` installed instances; all but the last were unplugged, so that the walk reads
// every one of them and scans the serial device map for each before it finds the present one.
void InstallLayout(int instances) {
  ResetRegistry();
  for (int i = 0; i + 1 < instances; ++i)
    InstallInstance(InstanceName(i), TestService, ComName(FirstUnpluggedCom + i));
  AttachDisplay(InstanceName(instances - 1), Com);
}

// KORVANE-untraced.dll's Init and Done.
struct UntracedDriver {
  HMODULE Module = NULL;
  char*(__stdcall* Init)(DWORD, DWORD, const char*, unsigned char*) = nullptr;
  void(__stdcall* Done)() = nullptr;
};

const UntracedDriver& Untraced() {
  static UntracedDriver driver;
  if (!driver.Module) {
    driver.Module = LoadLibraryW(L"KORVANE-untraced.dll");
    Require(driver.Module != NULL, "cannot load KORVANE-untraced.dll");
    if (!driver.Module)
      return driver;
    driver.Init = reinterpret_cast<decltype(driver.Init)>(
        reinterpret_cast<void*>(GetProcAddress(driver.Module, "DISPLAYDLL_Init")));
    driver.Done = reinterpret_cast<decltype(driver.Done)>(
        reinterpret_cast<void*>(GetProcAddress(driver.Module, "DISPLAYDLL_Done")));
    Require(driver.Init && driver.Done, "KORVANE-untraced.dll lacks Init or Done");
    bool traces = false;
    for (const ImportedFunction& f : ListImports(driver.Module))
      traces = traces || f.Name == "OutputDebugStringW";
    Require(!traces, "KORVANE-untraced.dll imports OutputDebugStringW");
  }
  return driver;
}

void MeasureLayout(int instances, int repetitions) {
  InstallLayout(instances);
  // The walk must end on the present display: what the driver writes reaches it.
  InitResult check = InitDriver("");
  char probe[] = "x";
  Driver().Write(probe);
  Driver().Done();
  Require(check.Ok == 1 && TakeReceived(Com) == Bytes{'x'},
          "DISPLAYDLL_Init did not open the last of " + std::to_string(instances) + " instances");
  const UntracedDriver& untraced = Untraced();
  if (!untraced.Init)
    return;

  std::wstring path = PortPath(Com);
  std::vector<double> driver, reference, withoutTrace;
  bool allOpened = true;
  auto init = [&] {
    allOpened = InitDriver("").Ok == 1 && allOpened;
    Driver().Done();
  };
  auto initUntraced = [&] {
    unsigned char ok = 0;
    untraced.Init(0, 0, "", &ok);
    untraced.Done();
    allOpened = ok == 1 && allOpened;
  };
  HANDLE bare = INVALID_HANDLE_VALUE;
  auto openAlone = [&] {
    bare = OpenAndConfigurePort(path);
    CloseHandle(bare);
  };
  // Each order of the three in turn, so that what one call leaves for the next falls on all.
  const std::function<void()> calls[] = {init, initUntraced, openAlone};
  std::vector<double>* samples[] = {&driver, &withoutTrace, &reference};
  for (int i = 0; i < repetitions; ++i) {
    for (int k = 0; k < 3; ++k) {
      int n = (i + k) % 3;
      samples[n]->push_back(MicrosecondsFor(calls[n]));
    }
  }
  Require(allOpened, "a DISPLAYDLL_Init of the init bench failed");
  double d = Median(driver), r = Median(reference), u = Median(withoutTrace);
  std::string layout = std::to_string(instances) + " installed instance" +
                       (instances == 1 ? "" : "s, only the last present");
  AddRow({"DISPLAYDLL_Init \"\" + Done, " + layout, FormatDuration(d),
          FormatDuration(r) + " opening, configuring and closing the port alone",
          FormatRatio(d / r), ""});
  AddRow({"DISPLAYDLL_Init \"\" + Done with its trace (" + std::to_string(instances + 3) +
              " lines), " + layout,
          FormatDuration(d), FormatDuration(u) + " the same in KORVANE-untraced.dll",
          FormatRatio(d / u), ""});
  RemoveDisplay(Com);
}

} // namespace

void RunInitBench(const BenchOptions& options) {
  const int repetitions = options.Repetitions(300);
  MeasureLayout(1, repetitions);
  MeasureLayout(64, repetitions);
  ResetRegistry();
  AddNote("DISPLAYDLL_Init without an ID: median of " + std::to_string(repetitions) +
          " calls, each with the DISPLAYDLL_Done after it, interleaved with the same pair in "
          "KORVANE-untraced.dll (the driver built from the same sources with its trace compiled "
          "out, for the bench only) and with opening, configuring and closing the same port "
          "alone. The trace goes to the real OutputDebugStringW with no debugger attached.");
}
