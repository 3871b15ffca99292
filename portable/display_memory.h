// What the display shows, as far as the host made it show it, kept so that a display that went
// away, or whose port failed while it stayed, can be given the same screen again. Pure: it only
// records and replays bytes; static storage, no heap.
//
// Reading. Every byte the driver sends is read as the display reads it: a text byte, or a
// command (0xFE, a command byte, its parameters; the table of portable/commands.h), wherever it
// comes, inside text as well, and also split over two calls. The memory keeps:
// - the last command of each place of each setting of that table, with the parameters it keeps:
//   each custom character slot's last definition (the slot byte as it came, all 256), the last
//   brightness, contrast and backlight, each output's and each fan's last value;
// - the text as runs: a run is the text bytes written after one position command, or, for text
//   before any position, from the home position (1, 1). Commands never become part of a run: a
//   position command inside text starts a run of its own, the other commands are kept as above,
//   and the ID query and an unknown command (0xFE and a byte that is no command, which the
//   display passes over) leave nothing;
// - the command that the bytes so far leave unfinished.
// All of it lies on one timeline in the order in which the host made each item what it is (a
// run: at its position command), so that a command inside text and the same command sent
// through its own function keep their order.
//
// Bounds and drops: the newest run and at most RememberedRuns older ones, each of at most
// RememberedRunBytes text bytes.
// - A run is dropped as soon as a later run from the same position holds at least as many text
//   bytes: that run wrote over all of it.
// - A position with no text behind it gives way to the next position.
// - When a run starts while RememberedRuns + 1 are kept (the newest among them), the oldest run
//   is dropped; text bytes past a run's bound are not kept.
//
// Replay: the items in timeline order, each run behind its own position and the first run also
// behind the home position, then the unfinished command, so that the next call's bytes finish
// it as they did on the host's line. The cursor ends where the host's calls left it.
//
// Exact: a display that lost power (blank, cursor home, the host's calls started there), or one
// that stayed attached, ends the replay with the same cells, cursor, slots, settings, outputs
// and fans as the host's calls gave it, as long as
// 1. no run ever held more than RememberedRunBytes text bytes and no run was dropped as the
//    oldest;
// 2. no drop touched a position off the screen. The display ignores such a position, so that
//    the text after it goes on from where the cursor stood; knowing no screen size, the memory
//    takes every position for one on the screen. So: no run placed off the screen was dropped,
//    no dropped run had a run placed off the screen right after it, and no position on the
//    screen with no text behind it gave way to one off it;
// 3. a command left unfinished by one call goes on in the next call's bytes (the display drops
//    a command whose bytes stop for a while; the memory knows no time);
// 4. the display that stayed attached is between commands when the replay starts (the bytes it
//    got before ended no command half-way). The session makes it so: after a write that failed
//    or came back short, whatever count it reported, nothing is sent for longer than the display
//    waits for a command's bytes (link/serial_port.h, LineQuietMs), and a stalled display is
//    tried with a lone command prefix before that wait (session.h). One case stays inexact: a
//    stalled display whose line still held an output command cut after its command byte
//    (0xFE 0x57 or 0xFE 0x56 without the output number) and that takes bytes again less than
//    200 ms before a try; the try's byte completes that command for output 0xFE, which the
//    replay cannot undo when the host never set that output. Any other command that lacks one
//    parameter takes the prefix as a value that the replay sets again, or as a position off the
//    screen, which the display ignores.
// Cells the host never wrote come back as the display has them.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "portable/commands.h"

// The bounds. The fields of DisplayMemory that count runs, bytes, items and a command's bytes are
// checked against them below it: a bound raised past its field's width fails the build there.
enum {
  RememberedRuns = 64,
  RememberedRunBytes = 256,
};

// Where the memory keeps the settings of commands.h: setting s has the timeline's items
// FirstItem[s] to FirstItem[s + 1] - 1, one for each of its places, and its places' bytes from
// FirstByte[s] on, PlaceBytes[s] for each place (the command byte that set it last, then the
// parameters kept). The fields are as narrow as their values (the table is read-only data of the
// DLL); Fits says that every value fitted its field, which the build checks.
struct SettingLayout {
  uint16_t FirstItem[Settings + 1];
  uint16_t FirstByte[Settings + 1];
  uint8_t PlaceBytes[Settings];
  bool Fits;
};

constexpr SettingLayout LayOutSettings() {
  SettingLayout layout{};
  layout.Fits = true;
  for (unsigned setting = 0; setting < Settings; ++setting) {
    unsigned places = 0, placeBytes = 0;
    for (const CommandRow& row : Commands) {
      if (row.Sets == setting) {
        places = row.Places;
        placeBytes = 1 + row.Kept;
      }
    }
    const unsigned items = layout.FirstItem[setting] + places;
    const unsigned bytes = layout.FirstByte[setting] + places * placeBytes;
    layout.Fits = layout.Fits && placeBytes <= 0xFF && items <= 0xFFFF && bytes <= 0xFFFF;
    layout.PlaceBytes[setting] = static_cast<uint8_t>(placeBytes);
    layout.FirstItem[setting + 1] = static_cast<uint16_t>(items);
    layout.FirstByte[setting + 1] = static_cast<uint16_t>(bytes);
  }
  return layout;
}

// Aligned as its type asks, whatever the compiler's flags, as Commands is (commands.h).
alignas(SettingLayout) inline constexpr SettingLayout KeptSettings = LayOutSettings();
static_assert(KeptSettings.Fits, "a setting's layout does not fit SettingLayout's fields");

// The items of the timeline, by number: the settings' places, then the runs.
enum : unsigned {
  RunItems = KeptSettings.FirstItem[Settings], // + the run's place in Runs
  RunPlaces = RememberedRuns + 1,              // the older runs kept and the newest
  TimelineItems = RunItems + RunPlaces,
  SettingBytes = KeptSettings.FirstByte[Settings],
};

struct TextRun {
  bool InUse;
  uint8_t Column, Row; // its position, as the command gave it; (1, 1) before any
  uint16_t Length;
  uint8_t Bytes[RememberedRunBytes]; // text only: never 0xFE
};

struct DisplayMemory {
  // The items that the host made, oldest first; each at most once.
  uint16_t TimelineCount;
  uint16_t Timeline[TimelineItems];

  // The places of the settings (SettingLayout). A place is read only while its item is on the
  // timeline: a command set it.
  uint8_t Kept[SettingBytes];

  // Runs in use: those on the timeline; the newest takes the text.
  uint16_t RunCount;
  uint8_t NewestRun;
  TextRun Runs[RunPlaces];

  // The bytes of the command that is not finished yet; none when PendingCount is 0.
  uint8_t PendingCount;
  uint8_t Pending[MaxCommandBytes];
};

// Whether an unsigned field of `bytes` bytes holds `value`.
constexpr bool FieldHolds(size_t bytes, unsigned long long value) {
  return bytes >= sizeof value || value >> (8 * bytes) == 0;
}

static_assert(FieldHolds(sizeof(TextRun::Length), RememberedRunBytes),
              "TextRun::Length cannot count RememberedRunBytes");
static_assert(FieldHolds(sizeof(DisplayMemory::TimelineCount), TimelineItems),
              "DisplayMemory::TimelineCount cannot count TimelineItems");
static_assert(FieldHolds(sizeof(DisplayMemory::Timeline[0]), TimelineItems - 1),
              "a DisplayMemory::Timeline entry cannot hold every item's number");
static_assert(FieldHolds(sizeof(DisplayMemory::RunCount), RunPlaces),
              "DisplayMemory::RunCount cannot count RunPlaces");
static_assert(FieldHolds(sizeof(DisplayMemory::NewestRun), RunPlaces - 1),
              "DisplayMemory::NewestRun cannot hold every place in Runs");
static_assert(FieldHolds(sizeof(DisplayMemory::PendingCount), MaxCommandBytes),
              "DisplayMemory::PendingCount cannot count MaxCommandBytes");

// Forgets everything: the state of a display that the driver has shown nothing on.
void ForgetDisplay(DisplayMemory* memory);

// Records the bytes of one command (built by the encoders of portable/commands.h) or of one
// text as the driver sent them. Both are read as one stream, as the display reads them.
void RememberCommand(DisplayMemory* memory, const uint8_t* command, size_t count);
void RememberText(DisplayMemory* memory, const uint8_t* bytes, size_t count);

// Receives one command or one run of text. Returns false to stop the replay (the display went
// away again).
typedef bool (*ReplaySink)(const uint8_t* bytes, size_t count, void* context);

// Hands `sink` the bytes that give the display the remembered screen (above). Returns false when
// the sink stopped it.
bool ReplayDisplay(const DisplayMemory* memory, ReplaySink sink, void* context);
