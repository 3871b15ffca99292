// A host that polls keys on one thread and draws on another, or that shuts down from a third:
// every entry point may run at the same time as any other. Each case is a stress run of a few
// seconds at most, and each would fail within it if the driver used a handle that another call
// was closing, closed one twice, or lost one.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/bed/bed_test.h"
#include "tests/bed/driver_calls.h"
#include "tests/bed/handle_probe.h"

namespace {

const int Com = 61;

struct Start {
  HANDLE Go;
  const std::function<void()>* Function;
};

DWORD WINAPI RunWhenReleased(void* p) {
  Start* s = static_cast<Start*>(p);
  WaitForSingleObject(s->Go, INFINITE);
  (*s->Function)();
  return 0;
}

// Runs each function on a thread of its own, all released at the same moment, and waits for
// them.
void RunTogether(const std::vector<std::function<void()>>& functions) {
  HANDLE go = CreateEventW(NULL, TRUE, FALSE, NULL);
  std::vector<Start> starts;
  for (const auto& f : functions)
    starts.push_back({go, &f});
  std::vector<HANDLE> threads;
  for (Start& start : starts)
    threads.push_back(CreateThread(NULL, 0, RunWhenReleased, &start, 0, NULL));
  SetEvent(go);
  WaitForMultipleObjects(static_cast<DWORD>(threads.size()), threads.data(), TRUE, INFINITE);
  for (HANDLE thread : threads)
    CloseHandle(thread);
  CloseHandle(go);
}

// A thread that writes text through the driver for as long as it runs.
struct Writer {
  std::atomic<bool> Stop{false};
  std::atomic<long> Calls{0};
  HANDLE Thread = NULL;

  static DWORD WINAPI Run(void* p) {
    Writer* w = static_cast<Writer*>(p);
    while (!w->Stop) {
      char text[] = "0123456789";
      Driver().Write(text);
      ++w->Calls;
    }
    return 0;
  }
  void Begin() { Thread = CreateThread(NULL, 0, Run, this, 0, NULL); }
  // Waits until the writer has made `calls` more calls.
  void WaitFor(long calls) {
    long until = Calls + calls;
    while (Calls < until)
      Sleep(0);
  }
  void Finish() {
    Stop = true;
    WaitForSingleObject(Thread, INFINITE);
    CloseHandle(Thread);
  }
};

class Threads : public BedTest {
protected:
  void SetUp() override {
    BedTest::SetUp();
    AttachDisplay(L"0001", Com, "id=4B2A");
  }
  void OpenDriver() {
    InitResult result = InitDriver("");
    ASSERT_EQ(result.Ok, 1) << (result.Text ? result.Text : "");
  }
};

TEST_F(Threads, NoDisplayByteLandsInAFileTheHostCreatesAfterDone) {
  Writer writer;
  writer.Begin();
  const std::wstring path = BedWindowsPath("host-file.bin");
  int filesWithBytes = 0;
  for (int round = 0; round < 1000; ++round) {
    OpenDriver();
    writer.WaitFor(1);
    Driver().Done();
    // The port's handle value is free now, and the host's next handle takes it.
    HANDLE file =
        CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    writer.WaitFor(2);
    filesWithBytes += GetFileSize(file, NULL) != 0;
    CloseHandle(file);
  }
  writer.Finish();
  DeleteFileW(path.c_str());
  EXPECT_EQ(filesWithBytes, 0);
}

TEST_F(Threads, DoneOnTwoThreadsAtOnceLeavesTheHostsHandlesAlone) {
  int closedUnderTheHost = 0;
  for (int round = 0; round < 500; ++round) {
    OpenDriver();
    HANDLE hostEvent = NULL;
    RunTogether({[] { Driver().Done(); }, [] { Driver().Done(); },
                 [&] { hostEvent = CreateEventW(NULL, TRUE, FALSE, NULL); }});
    // A handle that the driver closed a second time would be gone by now.
    closedUnderTheHost += !SetEvent(hostEvent);
    CloseHandle(hostEvent);
  }
  EXPECT_EQ(closedUnderTheHost, 0);
}

TEST_F(Threads, InitOnTwoThreadsAtOnceLeaksNoPort) {
  OpenDriver();
  Driver().Done();
  HandleProbe before = ProbeHandles();
  int opened = 0;
  for (int round = 0; round < 300; ++round) {
    InitResult results[2];
    RunTogether({[&] { results[0] = InitDriver(""); }, [&] { results[1] = InitDriver(""); }});
    opened += results[0].Ok == 1 && results[1].Ok == 1;
    TakeReceived(Com);
    char text[] = "x";
    Driver().Write(text);
    EXPECT_EQ(TakeReceived(Com), Bytes{'x'}); // one port open, once
    Driver().Done();
  }
  EXPECT_EQ(ProbeHandles(), before);
  EXPECT_EQ(opened, 300);
}

TEST_F(Threads, DoneDuringAProbingInitClosesWhatThatInitOpened) {
  OpenDriver();
  Driver().Done();
  CountDriverCalls(); // the counting is in place before the measure
  HandleProbe before = ProbeHandles();
  for (int round = 0; round < 2; ++round) {
    InitResult result = {};
    const LONG opens = CountDriverCalls().PortOpens;
    bool probing = false;
    RunTogether({[&] { result = InitDriver("4B2A"); },
                 [&] {
                   // Once the probe has opened the port, Init is in its drain for 1.3 s.
                   for (int i = 0; i < 500 && !probing; ++i) {
                     probing = CountDriverCalls().PortOpens != opens;
                     Sleep(probing ? 100 : 5);
                   }
                   Driver().Done();
                 }});
    EXPECT_TRUE(probing);
    EXPECT_EQ(result.Ok, 1);
    TakeReceived(Com);
    char text[] = "x";
    Driver().Write(text);
    EXPECT_EQ(TakeReceived(Com), Bytes{});
  }
  EXPECT_EQ(ProbeHandles(), before);
}

// Splits what the display received into whole commands and texts; returns false at the first
// byte that belongs to neither.
struct Received {
  int Positions = 0, Texts = 0, CustomChars = 0, Fans = 0;
};

bool ParseWholeCommands(const Bytes& bytes, const uint8_t* rows, Received& got) {
  const std::string text = "ABCDEFGHIJ";
  size_t i = 0;
  while (i < bytes.size()) {
    if (bytes[i] == 'A') {
      if (bytes.size() - i < text.size() || std::memcmp(&bytes[i], text.data(), text.size()))
        return false;
      i += text.size();
      ++got.Texts;
      continue;
    }
    if (bytes[i] != 0xFE || i + 1 >= bytes.size())
      return false;
    const uint8_t* p = &bytes[i];
    size_t left = bytes.size() - i;
    if (p[1] == 0x47 && left >= 4 && p[2] == 1 && p[3] == 1) {
      ++got.Positions;
      i += 4;
    } else if (p[1] == 0x4E && left >= 11 && p[2] == 2 && std::memcmp(p + 3, rows, 8) == 0) {
      ++got.CustomChars;
      i += 11;
    } else if (p[1] == 0xC0 && left >= 4 && p[2] == 1) {
      ++got.Fans;
      i += 4;
    } else {
      return false;
    }
  }
  return true;
}

TEST_F(Threads, CommandsFromManyThreadsReachTheDisplayWhole) {
  OpenDriver();
  const uint8_t rows[8] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x08, 0x04, 0x02};
  const int rounds = 300;
  std::atomic<int> keys{0};
  RunTogether({[] {
                 for (int i = 0; i < rounds; ++i) {
                   Driver().SetPosition(1, 1);
                   char text[] = "ABCDEFGHIJ";
                   Driver().Write(text);
                 }
               },
               [&] {
                 for (int i = 0; i < rounds; ++i)
                   Driver().CustomChar(3, rows);
               },
               [] {
                 for (int i = 0; i < rounds; ++i)
                   Driver().SetFan(1, static_cast<DWORD>(i));
               },
               [&] {
                 for (int i = 0; i < 50; ++i)
                   keys += Driver().ReadKey() == 0xFF00u;
               }});
  Sleep(200);
  Received got;
  EXPECT_TRUE(ParseWholeCommands(TakeReceived(Com), rows, got));
  EXPECT_EQ(got.Positions, rounds);
  EXPECT_EQ(got.Texts, rounds);
  EXPECT_EQ(got.CustomChars, rounds);
  EXPECT_EQ(got.Fans, rounds);
  EXPECT_EQ(keys, 50);
}

} // namespace
