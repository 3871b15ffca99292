// The emulator's control commands for geometry, keys and the screen, run on real ptys linked
// into a scratch prefix.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "emulator/control_server.h"
#include "emulator/screen_picture.h"
#include "emulator/screen_text.h"

namespace {

using namespace emulator;

// Drives the emulator's control commands by calling RunControlCommand directly on an Emulator
// whose prefix is a scratch folder, while the test plays the driver by opening the pty slave that
// a plug command names in its reply. No service loop runs here: written bytes are taken in only
// through ServiceInput, which DriverSends calls, and delayed output is released by calling
// ServiceTimers. The helpers share State, Slave and Sent and work on COM3, so PlugAndOpen has to
// come before DriverSends and DriverReads.
class ControlCommands : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp writes the folder's name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/korvane-control-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    Dir = pattern;
    ASSERT_EQ(mkdir((Dir + "/dosdevices").c_str(), 0755), 0);
    State.Prefix = Dir;
  }
  void TearDown() override {
    for (auto& entry : State.Devices)
      ClosePty(entry.second.Pty);
    // Still -1 when a test ended before it opened the line.
    if (Slave >= 0)
      close(Slave);
    std::string command = "rm -rf '" + Dir + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }

  std::string Run(const std::string& line, Clock::time_point now = Clock::now()) {
    return RunControlCommand(State, line, now);
  }

  // Plugs COM3 and opens its pty slave, as the driver's side of the line.
  void PlugAndOpen(const std::string& argument) {
    std::string reply = Run("plug 3 " + argument);
    // A failed ASSERT leaves only this helper, not the test that called it; Slave is then still
    // -1.
    ASSERT_EQ(reply.compare(0, 3, "ok "), 0) << reply;
    // O_NOCTTY keeps the pty from becoming the test's controlling terminal, and O_NONBLOCK keeps a
    // read with nothing waiting from hanging the test.
    Slave = open(reply.substr(3).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(Slave, 0);
  }

  void DriverSends(const std::vector<uint8_t>& bytes) {
    ASSERT_EQ(write(Slave, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    // The pty hands the bytes on at once; give the master a moment to have them all.
    for (int i = 0; i < 100 && Device().Core.Received.size() < Sent + bytes.size(); ++i) {
      usleep(1000);
      ServiceInput(Device());
    }
    // Received keeps growing over the device's life, so it is compared with the running total: two
    // sends of 2 bytes expect 2, then 4.
    Sent += bytes.size();
    ASSERT_EQ(Device().Core.Received.size(), Sent);
  }

  // What reached the driver's side; waits up to a second for the first byte.
  std::string DriverReads() {
    pollfd readable = {Slave, POLLIN, 0};
    if (poll(&readable, 1, 1000) != 1)
      return "";
    char buffer[64];
    // A single read of at most 64 bytes; a timeout, an error or a closed line all come back as an
    // empty string.
    ssize_t n = read(Slave, buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : "";
  }

  // at() throws when COM3 was never plugged, where operator[] would quietly add an empty device.
  EmulatedDevice& Device() { return State.Devices.at(3); }

  std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  std::string Dir;
  Emulator State;
  int Slave = -1;
  size_t Sent = 0;
};

TEST_F(ControlCommands, PlugTakesTheScreenSizeBesideTheAnswerMode) {
  // The ID is read as hex, so 0042 is 0x42, and the size is rows before columns.
  PlugAndOpen("id=0042 size=2x16");
  EXPECT_EQ(Device().Core.Screen.Rows, 2);
  EXPECT_EQ(Device().Core.Screen.Columns, 16);
  EXPECT_EQ(Device().Core.Answer.Id, 0x42);
  ASSERT_EQ(Run("plug 4").substr(0, 2), "ok");
  EXPECT_EQ(State.Devices.at(4).Core.Screen.Rows, 4);
  EXPECT_EQ(State.Devices.at(4).Core.Screen.Columns, 20);
  EXPECT_EQ(Run("plug 5 size=0x16"), "error bad size: 0x16");
  EXPECT_EQ(Run("plug 5 size=2x16 loud"), "error bad answer mode: loud");
  // Neither refused plug may leave an entry behind, not even the second one, whose size was good.
  EXPECT_EQ(State.Devices.count(5), 0u);
}

TEST_F(ControlCommands, ScreenStateAndPngShowWhatTheDriverSent) {
  PlugAndOpen("silent size=2x8");
  // Five characters of text, then three commands, each begun by 0xFE; the last one's 0x02 and 0x80
  // come back in the state as fan 2 at 128.
  DriverSends({'H', 'e', 'l', 'l', 'o', 0xFE, 0x46, 0xFE, 0x57, 0x01, 0xFE, 0xC0, 0x02, 0x80});
  EXPECT_EQ(Run("state 3"),
            "ok backlight off, brightness 255, contrast 128, outputs 1=on, fans 2=128");

  std::string text = Dir + "/screen.txt";
  EXPECT_EQ(Run("screen 3 " + text), "ok");
  EXPECT_EQ(ReadFile(text), "+--------+\n|Hello   |\n|        |\n+--------+\n"
                            "backlight off, brightness 255, contrast 128, outputs 1=on, "
                            "fans 2=128\n");

  std::string png = Dir + "/screen.png";
  int width, height;
  // The expected size comes from the picture code itself, so the check holds if the scale of the
  // drawing changes.
  PictureSize(2, 8, width, height);
  EXPECT_EQ(Run("png 3 " + png), "ok " + std::to_string(width) + "x" + std::to_string(height));
  EXPECT_EQ(ReadFile(png).substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(Run("png 3 " + Dir + "/missing/screen.png").substr(0, 6), "error ");
  EXPECT_EQ(Run("screen 3"), "error usage: screen <com> <path>");

  // Unplugged, it still shows what it last showed.
  EXPECT_EQ(Run("unplug 3"), "ok");
  EXPECT_EQ(Run("state 3"),
            "ok backlight off, brightness 255, contrast 128, outputs 1=on, fans 2=128");
  EXPECT_EQ(Run("screen 3 " + text), "ok");
  // 22 characters are the top border and the first row, each 10 characters and a line end.
  EXPECT_EQ(ReadFile(text).substr(0, 22), "+--------+\n|Hello   |\n");
}

TEST_F(ControlCommands, KeysGoOutEachAtItsTime) {
  PlugAndOpen("silent");
  // The clock is handed in, both to the command and to the timers, so the times are exact.
  const Clock::time_point start = Clock::time_point() + std::chrono::hours(1);
  // Milliseconds from `start`, then hex bytes: 31 is '1' at once, 3233 is "23" after a minute, 34
  // is '4' after two.
  ASSERT_EQ(Run("keys 3 0=31 60000=3233 120000=34", start), "ok");
  ServiceTimers(Device(), start + std::chrono::milliseconds(1));
  EXPECT_EQ(DriverReads(), "1");
  ServiceTimers(Device(), start + std::chrono::seconds(30));
  // Outgoing counts entries and not bytes: "23" and "4" are two entries, though three bytes.
  EXPECT_EQ(Device().Core.Outgoing.size(), 2u) << "nothing more is due after 30 s";
  ServiceTimers(Device(), start + std::chrono::seconds(61));
  EXPECT_EQ(DriverReads(), "23");
  ServiceTimers(Device(), start + std::chrono::seconds(121));
  EXPECT_EQ(DriverReads(), "4");
  EXPECT_TRUE(Device().Core.Outgoing.empty());

  // In order: no entry, no '=', no time, half a byte, no bytes, a time that is no number, and a
  // good entry before a bad one, which must not be scheduled either.
  for (const char* bad : {"keys 3", "keys 3 10", "keys 3 =31", "keys 3 10=3",
                          "keys 3 10=", "keys 3 x=31", "keys 3 10=31 20=zz"})
    EXPECT_EQ(Run(bad), "error usage: keys <com> <ms>=<hex bytes> ...") << bad;
  EXPECT_TRUE(Device().Core.Outgoing.empty()) << "a bad key list schedules nothing";
}

TEST_F(ControlCommands, TheIdQueryIsAnsweredAsItArrives) {
  PlugAndOpen("id=0042");
  // The two queries below are 2 bytes each, so the first is answered and the second reaches the
  // limit of 4.
  ASSERT_EQ(Run("vanish 3 bytes 4"), "ok");
  DriverSends({0xFE, 0x35});
  // The length is given because the answer ends in a zero byte, at which a plain literal would be
  // cut; the ID's low byte goes first.
  EXPECT_EQ(DriverReads(), std::string("\x42\x00", 2)) << "answered before any timer ran";
  DriverSends({0xFE, 0x35});
  EXPECT_FALSE(Device().Present()) << "gone with the fourth byte";
}

TEST_F(ControlCommands, LineReportsWhatTheDriversSideSetOnThePty) {
  PlugAndOpen("silent");
  EXPECT_EQ(Run("line 3"), "ok 38400 8N2") << "the line starts at settings not the display's";
  struct Setting {
    speed_t Speed;
    tcflag_t Flags;
    const char* Reply;
  };
  const Setting settings[] = {
      {B9600, CS8, "ok 9600 8N1"},
      {B4800, CS8 | CSTOPB, "ok 4800 8N2"},
      {B115200, CS8, "ok 115200 8N1"},
      // A pty carries 8 bits without parity whatever its slave asks for.
      {B19200, CS7 | PARENB | PARODD, "ok 19200 8N1"},
  };
  for (const Setting& setting : settings) {
    termios line;
    ASSERT_EQ(tcgetattr(Slave, &line), 0);
    // Size, parity and stop bits are cleared first, or the flags of the row before would mix with
    // this one's.
    line.c_cflag = (line.c_cflag & ~(CSIZE | PARENB | PARODD | CSTOPB)) | setting.Flags;
    cfsetspeed(&line, setting.Speed);
    ASSERT_EQ(tcsetattr(Slave, TCSANOW, &line), 0);
    EXPECT_EQ(Run("line 3"), setting.Reply);
  }
  EXPECT_EQ(Run("line 4"), "error no device on COM4");
}

// What a refused command could have changed on the device.
std::string Snapshot(const EmulatedDevice& device) {
  std::ostringstream text;
  // The slave's path is included because a replug makes a new pty, which the other fields might
  // not show.
  text << "streaming " << device.Core.Streaming << ", outgoing " << device.Core.Outgoing.size()
       << ", answer " << static_cast<int>(device.Core.Answer.How) << "/" << device.Core.Answer.Id
       << "/" << device.Core.Answer.DelayMs << ", vanish " << device.VanishAfterBytes << "/"
       << device.VanishAtSet << ", pty " << device.Pty.SlavePath << ", screen "
       << device.Core.Screen.Rows << "x" << device.Core.Screen.Columns;
  return text.str();
}

TEST_F(ControlCommands, ARefusedCommandChangesNothing) {
  // An answer mode, delay and size that differ from a plain plug's, so that a reset to the
  // defaults would show in the snapshot.
  PlugAndOpen("id=0042,late=5 size=2x16");
  const char* const refused[] = {
      "stream 3 bogus", "stream 3",           "answer 3 loud",     "answer 3 id=10000",
      "send 3 zz",      "send 3 313 after 5", "send 3 31 later 5", "vanish 3 bytes",
      "vanish 3 ms -1", "vanish 3 parsecs 5", "plug 3 loud",       "plug 3 id=1 size=0x4",
      "keys 3 5=31 x",  "screen 3",           "frobnicate 3",
  };
  // Both states are tried because a bad stream command that switched it on, say, would go unseen
  // if it were on already.
  for (const char* streaming : {"on", "off"}) {
    ASSERT_EQ(Run(std::string("stream 3 ") + streaming), "ok");
    const std::string before = Snapshot(Device());
    for (const char* command : refused) {
      EXPECT_EQ(Run(command).compare(0, 6, "error "), 0) << command;
      EXPECT_EQ(Snapshot(Device()), before) << command;
    }
  }
  // A new display that cannot be linked in (a folder stands where its link would go) leaves
  // the one there plugged.
  const std::string before = Snapshot(Device());
  const std::string link = Dir + "/dosdevices/com3";
  ASSERT_EQ(rename(link.c_str(), (link + ".saved").c_str()), 0);
  ASSERT_EQ(mkdir(link.c_str(), 0755), 0);
  // With something inside it, the folder can be neither removed by rmdir nor replaced by a rename.
  ASSERT_EQ(mkdir((link + "/in-the-way").c_str(), 0755), 0);
  EXPECT_EQ(Run("plug 3 silent").compare(0, 6, "error "), 0);
  EXPECT_EQ(Snapshot(Device()), before);
  EXPECT_TRUE(Device().Present());
  // The inner folder goes first, as rmdir takes only empty ones; then the saved link can have its
  // name back.
  rmdir((link + "/in-the-way").c_str());
  rmdir(link.c_str());
  ASSERT_EQ(rename((link + ".saved").c_str(), link.c_str()), 0);
}

TEST_F(ControlCommands, ProblemsAreShownBelowTheState) {
  PlugAndOpen("silent size=1x4");
  // Commands not carried out must still use up their bytes: FE 01 takes two, and FE 4E takes nine
  // parameters (09 and the eight after it), so 'b' and 'c' land right behind 'a' and no parameter
  // is drawn as text.
  DriverSends({'a', 0xFE, 0x01, 'b', 0xFE, 0x4E, 0x09, 1, 2, 3, 4, 5, 6, 7, 8, 'c'});
  std::string text = Dir + "/screen.txt";
  EXPECT_EQ(Run("screen 3 " + text), "ok");
  EXPECT_EQ(ReadFile(text), "+----+\n|abc |\n+----+\n"
                            "backlight on, brightness 255, contrast 128, outputs none, fans none\n"
                            "2 command(s) not carried out; latest: [FE 01 unknown] "
                            "[FE 4E 09 01 02 03 04 05 06 07 08 ignored: no such slot]\n");
}

} // namespace
