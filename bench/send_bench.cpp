// Each sending function, called as the host calls it, against a bare WriteFile +
// FlushFileBuffers of the very same bytes on a second handle to the same port (Wine lets a port
// be opened twice), so that both go down the same line to the same emulated display.
#include "bench/benches.h"

#include <functional>
#include <string>
#include <vector>

#include "bench/bare_port.h"
#include "bench/report.h"
#include "bench/stopwatch.h"
#include "tests/bed/bed.h"
#include "tests/bed/export_coverage.h"

namespace {

const int Com = 91;
const int WarmUpCalls = 20;

char LineText[] = "KORVANE+ bench line."; // 20 characters and no 0x08: sent as it is
const uint8_t Rows[8] = {0x11, 0x02, 0x13, 0x04, 0x15, 0x06, 0x17, 0x1F};

struct SendCase {
  const char* What;
  std::function<void()> Call;
  Bytes Sent; // what the call puts on the line
};

// The functions that the send bench leaves out, and why.
const std::vector<NotHere> NotSending = {
    {"DriverName", "sends nothing"},
    {"Usage", "sends nothing"},
    {"DefaultParameters", "sends nothing"},
    {"CustomCharIndex", "sends nothing"},
    {"Done", "sends nothing"},
    {"Init", "measured by the init and probe benches"},
    {"ReadKey", "reads: measured by the key bench"},
};

Bytes Repeated(const Bytes& bytes, int times) {
  Bytes all;
  for (int i = 0; i < times; ++i)
    all.insert(all.end(), bytes.begin(), bytes.end());
  return all;
}

} // namespace

void RunSendBench(const BenchOptions& options) {
  ResetRegistry();
  AttachDisplay(L"0000", Com);
  InitResult init = InitDriver("");
  Require(init.Ok == 1, "the send bench's DISPLAYDLL_Init failed");
  HANDLE bare = OpenAndConfigurePort(PortPath(Com));
  Require(bare != INVALID_HANDLE_VALUE, "cannot open the send bench's port a second time");

  Bytes customChar = {0xFE, 0x4E, 0x00};
  customChar.insert(customChar.end(), Rows, Rows + 8);
  const DriverLibrary& api = Driver();
  const SendCase cases[] = {
      {"DISPLAYDLL_Write", [] { Driver().Write(LineText); }, Bytes(LineText, LineText + 20)},
      {"DISPLAYDLL_SetPosition", [&] { api.SetPosition(1, 2); }, {0xFE, 0x47, 0x01, 0x02}},
      {"DISPLAYDLL_SetBrightness", [&] { api.SetBrightness(0x80); }, {0xFE, 0x98, 0x80}},
      {"DISPLAYDLL_SetContrast", [&] { api.SetContrast(0x7F); }, {0xFE, 0x50, 0x7F}},
      {"DISPLAYDLL_SetBacklight on", [&] { api.SetBacklight(1); }, {0xFE, 0x42, 0x00}},
      {"DISPLAYDLL_SetBacklight off", [&] { api.SetBacklight(0); }, {0xFE, 0x46}},
      {"DISPLAYDLL_CustomChar", [&] { api.CustomChar(1, Rows); }, customChar},
      {"DISPLAYDLL_SetGPO on", [&] { api.SetGPO(3, 1); }, {0xFE, 0x57, 0x03}},
      {"DISPLAYDLL_SetGPO off", [&] { api.SetGPO(3, 0); }, {0xFE, 0x56, 0x03}},
      {"DISPLAYDLL_SetFan", [&] { api.SetFan(2, 0xC8); }, {0xFE, 0xC0, 0x02, 0xC8}},
  };
  std::string fault = ExportCoverageFault("the sending functions of bench/send_bench.cpp",
                                          RowNames(cases, &SendCase::What), NotSending);
  Require(fault.empty(), fault);
  const int repetitions = options.Repetitions(2000);
  for (const SendCase& c : cases) {
    TakeReceived(Com);
    auto sendBare = [&] { WriteAndFlush(bare, c.Sent.data(), static_cast<DWORD>(c.Sent.size())); };
    for (int i = 0; i < WarmUpCalls; ++i) {
      c.Call();
      sendBare();
    }
    std::vector<double> driver, reference;
    for (int i = 0; i < repetitions; ++i) {
      // Alternating which goes first cancels what one call leaves for the next.
      if (i % 2 == 0) {
        driver.push_back(MicrosecondsFor(c.Call));
        reference.push_back(MicrosecondsFor(sendBare));
      } else {
        reference.push_back(MicrosecondsFor(sendBare));
        driver.push_back(MicrosecondsFor(c.Call));
      }
    }
    // Both sent the same bytes, so the display saw them 2 * (warm-up + repetitions) times.
    Require(TakeReceived(Com) == Repeated(c.Sent, 2 * (WarmUpCalls + repetitions)),
            std::string("the display did not receive what ") + c.What + " and the bare calls sent");
    double d = Median(driver), r = Median(reference);
    AddRow({std::string(c.What) + ", " + std::to_string(c.Sent.size()) + " bytes",
            FormatDuration(d), FormatDuration(r) + " bare WriteFile + FlushFileBuffers",
            FormatRatio(d / r), "\xE2\x89\xA4 1.05"});
  }
  CloseHandle(bare);
  Driver().Done();
  RemoveDisplay(Com);
  AddNote("Sending functions: median of " + std::to_string(repetitions) +
          " calls each, interleaved with the bare calls on a second handle to the same port. "
          "Each call goes through the session lock (a ticket lock, taken and released for the "
          "whole call, as every sending function does); the bare calls take no lock.");
}
