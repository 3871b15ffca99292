// The screen that a restore gives back is the screen the host drew: each host script runs once
// on a display that nothing happens to, and once with a failure in the middle (a write, flush or
// read that fails once while the display stays attached, or a replug), after which the driver
// reopens the display and restores it. The two displays must show the same cells and state,
// and the host's next text must land where the host's cursor was.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "tests/bed/bed_test.h"
#include "tests/bed/driver_calls.h"
#include "tests/bed/plugging.h"

namespace {

const int Com = 61;
const char DisplayId[] = "id=5C3B";

const uint8_t Full[8] = {0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F};
const char HalfRows[] = "\x1C\x1C\x1C\x1C\x1C\x1C\x1C\x1C"; // shown as a lighter shade

void Write(const std::string& text) {
  std::string copy(text);
  Driver().Write(&copy[0]);
}

// The display's cells and state line: the commands that it could not carry out, which the
// driver does not send again, are left out.
std::string Shown(int com) {
  std::istringstream lines(ScreenText(com, "restore-screen.txt"));
  std::string line, shown;
  while (std::getline(lines, line)) {
    if (line.find("not carried out") == std::string::npos)
      shown += line + "\n";
  }
  return shown;
}

// How the port fails between the two halves of a script: `Break` readies the failure, `Call`
// is the host's call that meets it (and is made as well on the display that nothing happens
// to), `Mend` ends it.
struct Loss {
  const char* Name;
  void (*Break)();
  void (*Call)();
  void (*Mend)();
};

void SetAFan() {
  Driver().SetFan(7, 7);
}

void ReadAKey() {
  Driver().ReadKey();
}

const Loss Losses[] = {
    {"a write fails once (121) while the display stays attached",
     [] { FailDriverCalls(FailingCall::WriteFile, ERROR_SEM_TIMEOUT); }, SetAFan, StopFailing},
    {"a flush fails once (31) while the display stays attached",
     [] { FailDriverCalls(FailingCall::FlushFileBuffers, ERROR_GEN_FAILURE); }, SetAFan,
     StopFailing},
    {"a read fails once (995) while the display stays attached",
     [] { FailDriverCalls(FailingCall::ReadFile, ERROR_OPERATION_ABORTED); }, ReadAKey,
     StopFailing},
    {"the display is replugged", [] { Unplug(Com); }, SetAFan, [] { Replug(Com, DisplayId); }},
};

struct Script {
  const char* Name;
  void (*Before)(); // what the host drew before the failure
  void (*After)();  // the calls after it: the first reopens and restores
};

class Restore : public BedTest {
protected:
  void TearDown() override {
    StopFailing();
    BedTest::TearDown();
  }

  // The script on a display that nothing happens to: what the other runs must show.
  std::string Drawn(const Script& script, const Loss& loss) {
    Open();
    script.Before();
    loss.Call();
    script.After();
    std::string shown = Shown(Com);
    ResetBed();
    return shown;
  }

  void Open() {
    AttachDisplay(L"0001", Com, DisplayId);
    InitResult opened = InitDriver("");
    ASSERT_EQ(opened.Ok, 1) << (opened.Text ? opened.Text : "");
  }

  void ExpectRestored(const Script* scripts, size_t count) {
    for (size_t s = 0; s < count; ++s) {
      const Script& script = scripts[s];
      for (const Loss& loss : Losses) {
        SCOPED_TRACE(std::string(script.Name) + "; " + loss.Name);
        const std::string wanted = Drawn(script, loss);
        Open();
        script.Before();
        DriverCalls before = CountDriverCalls();
        loss.Break();
        loss.Call();
        loss.Mend();
        script.After();
        EXPECT_EQ(CountDriverCalls().PortOpens, before.PortOpens + 1) << "reopened once";
        EXPECT_EQ(Shown(Com), wanted);
        ResetBed();
      }
    }
  }
};

TEST_F(Restore, TextIsPlacedAsTheHostPlacedItAndTheCursorIsWhereTheHostLeftIt) {
  const Script scripts[] = {
      {"text before any position, then text from positions",
       [] {
         Write("Hello");
         Driver().SetPosition(1, 2);
         Write("World");
       },
       [] {
         Driver().SetPosition(1, 3);
         Write("Row3");
       }},
      {"the host's last call a position with nothing written after it",
       [] {
         Write("Hello");
         Driver().SetPosition(1, 2);
         Write("World");
         Driver().SetPosition(1, 3);
       },
       [] { Write("Row3"); }},
      {"text that goes on after a setting, from a position off the screen",
       [] {
         Driver().SetPosition(3, 2);
         Write("ab");
         Driver().SetBrightness(9);
         Write("cd");
         Driver().SetPosition(30, 9); // ignored: the text goes on after "abcd"
         Write("ef");
       },
       [] { Write("#"); }},
  };
  ExpectRestored(scripts, sizeof scripts / sizeof scripts[0]);
}

TEST_F(Restore, TheBoundOfARunNeverCutsACommand) {
  const Script scripts[] = {
      {"255 x, then a command the display does not know",
       [] {
         Write(std::string(255, 'x') + "\xFE\x58");
         Driver().SetPosition(1, 2);
         Write("Next");
       },
       [] { Write("!"); }},
      {"255 x, then a brightness across the bound",
       [] {
         Write(std::string(255, 'x') + "\xFE\x98\x10");
         Driver().SetPosition(1, 2);
         Write("Next");
       },
       [] { Write("!"); }},
  };
  ExpectRestored(scripts, sizeof scripts / sizeof scripts[0]);
}

TEST_F(Restore, ACommandInsideTextAndTheSameCommandThroughItsFunctionKeepTheirOrder) {
  const Script scripts[] = {
      {"brightness in text, then through its function",
       [] {
         Write("Dim\xFE\x98\x10");
         Driver().SetBrightness(200);
       },
       [] { Write("!"); }},
      {"brightness through its function, then in text",
       [] {
         Driver().SetBrightness(200);
         Write("Dim\xFE\x98\x10");
       },
       [] { Write("!"); }},
      {"a custom character defined in text, then through its function",
       [] {
         Write(std::string("\x01\xFE\x4E\x01") + HalfRows);
         Driver().CustomChar(2, Full);
       },
       [] { Write("!"); }},
      {"a custom character defined through its function, then in text",
       [] {
         Driver().CustomChar(2, Full);
         Write(std::string("\x01\xFE\x4E\x01") + HalfRows);
       },
       [] { Write("!"); }},
  };
  ExpectRestored(scripts, sizeof scripts / sizeof scripts[0]);
}

} // namespace
