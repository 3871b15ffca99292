// What the display shows, as far as the host made it show it: the custom characters, the
// settings and the text, kept so that a display that was unplugged and has come back can be
// given the same screen again. Pure: it only records and replays bytes.
//
// Bounds: every custom character slot; the last brightness, contrast and backlight; every
// output and fan; and the text as at most RememberedRuns runs, each the text written from one
// cursor position (or from wherever the cursor was, before the first position), of at most
// RememberedRunBytes bytes. When a new position would need one run more, the oldest run is
// dropped; bytes written past a run's bound are not kept. A run that a later run from the same
// position writes over completely is dropped at once, so that a host redrawing the same fields
// does not push older text out.
#pragma once
#include <stddef.h>
#include <stdint.h>

enum {
  RememberedRuns = 64,
  RememberedRunBytes = 256,
  RememberedSlots = 256, // the slot byte of a definition is sent as it comes
  RememberedSwitches = 256,
};

struct TextRun {
  bool Placed; // starts with a cursor position; otherwise where the cursor stood
  uint8_t First, Second;
  uint16_t Length;
  uint8_t Bytes[RememberedRunBytes];
};

struct RememberedByte {
  bool Set;
  uint8_t Value;
};

struct DisplayMemory {
  // Slots in the order of their last definition, and each slot's rows.
  uint16_t SlotCount;
  uint8_t SlotOrder[RememberedSlots];
  uint8_t SlotRows[RememberedSlots][8];

  // The last of each setting, where the host made it; a backlight or output value is on when
  // not 0.
  RememberedByte Brightness, Contrast, Backlight;
  RememberedByte Outputs[RememberedSwitches];
  RememberedByte Fans[RememberedSwitches];

  // Runs oldest first: Runs[(FirstRun + i) % RememberedRuns] for i below RunCount.
  uint16_t FirstRun, RunCount;
  TextRun Runs[RememberedRuns];
};

// Forgets everything: the state of a display that the driver has shown nothing on.
void ForgetDisplay(DisplayMemory* memory);

// Records one command as the driver sent it (built by the encoders of protocol/commands.h);
// commands that leave nothing to restore, such as the ID query, are passed over.
void RememberCommand(DisplayMemory* memory, const uint8_t* command, size_t count);
// `bytes` are the text's bytes as they went to the display.
void RememberText(DisplayMemory* memory, const uint8_t* bytes, size_t count);

// Receives one command or one run of text. Returns false to stop the replay (the display went
// away again).
typedef bool (*ReplaySink)(const uint8_t* bytes, size_t count, void* context);

// Hands `sink` the bytes that give a freshly started display the remembered screen: the custom
// characters in the order of their definition, then brightness, contrast, backlight, the
// outputs and the fans that were set, then the text runs oldest first, each behind its cursor
// position. Returns false when the sink stopped it.
bool ReplayDisplay(const DisplayMemory* memory, ReplaySink sink, void* context);
