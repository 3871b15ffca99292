// DISPLAYDLL_Init without an ID, with one installed instance and with 64 of which only the last
// is present, against what it cannot do without: opening and configuring the chosen port.
#include "bench/benches.h"

#include <cstdio>

#include "bench/bare_port.h"
#include "bench/report.h"
#include "bench/stopwatch.h"
#include "tests/wine/bed.h"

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

void MeasureLayout(int instances, int repetitions) {
  InstallLayout(instances);
  // The walk must end on the present display: what the driver writes reaches it.
  InitResult check = InitDriver("");
  char probe[] = "x";
  Driver().Write(probe);
  Driver().Done();
  Require(check.Ok == 1 && TakeReceived(Com) == Bytes{'x'},
          "DISPLAYDLL_Init did not open the last of " + std::to_string(instances) + " instances");

  std::wstring path = PortPath(Com);
  std::vector<double> driver, reference;
  bool allOpened = true;
  auto init = [&] { allOpened = InitDriver("").Ok == 1 && allOpened; };
  HANDLE bare = INVALID_HANDLE_VALUE;
  auto openAlone = [&] { bare = OpenAndConfigurePort(path); };
  for (int i = 0; i < repetitions; ++i) {
    if (i % 2 == 0) {
      driver.push_back(MicrosecondsFor(init));
      Driver().Done();
      reference.push_back(MicrosecondsFor(openAlone));
      CloseHandle(bare);
    } else {
      reference.push_back(MicrosecondsFor(openAlone));
      CloseHandle(bare);
      driver.push_back(MicrosecondsFor(init));
      Driver().Done();
    }
  }
  Require(allOpened, "a DISPLAYDLL_Init of the init bench failed");
  double d = Median(driver), r = Median(reference);
  std::string what = "DISPLAYDLL_Init \"\", " + std::to_string(instances) + " installed instance" +
                     (instances == 1 ? "" : "s, only the last present");
  AddRow({what, FormatDuration(d), FormatDuration(r) + " opening and configuring the port alone",
          FormatRatio(d / r), ""});
  RemoveDisplay(Com);
}

} // namespace

void RunInitBench(const BenchOptions& options) {
  const int repetitions = options.Repetitions(300);
  MeasureLayout(1, repetitions);
  MeasureLayout(64, repetitions);
  ResetRegistry();
  AddNote("DISPLAYDLL_Init without an ID: median of " + std::to_string(repetitions) +
          " calls (each followed by DISPLAYDLL_Done), interleaved with opening and configuring "
          "the same port alone.");
}
