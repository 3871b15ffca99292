// The emulator's control line: tests and tools plug, unplug and script emulated devices with
// one-line commands over a loopback TCP connection. Every command gets one reply line that
// starts with "ok" or "error". <com> is a COM port number; hex bytes are written as pairs of
// digits without spaces ("FE35").
//
//   ping                         "ok"
//   quit                         stops the emulator
//   plug <com> [answer] [size=RxC]
//                                a new display on a new pty, linked into the prefix as COM<com>
//                                (replacing one that was there); replies "ok <pty slave path>".
//                                answer: how it answers the ID query (default "silent"):
//                                  id=<hex>[,late=<ms>]   its two-byte ID, low byte first
//                                  short=<hex>[,late=<ms>] one byte only
//                                  silent                 nothing
//                                size: rows x columns of its screen (default 4x20)
//   remove <com>                 unplugs the display, forgets it and removes the COM link
//   linkto <com> <path>          links COM<com> to something else, such as /dev/null
//   present <com>                "ok yes" while plugged, else "ok no"
//   unplug <com>                 closes the display's side of the line; it stays known
//   bytes <com>                  "ok <hex>": every byte received since plug or clear
//   clear <com>                  forgets the received bytes and events (not the screen)
//   answer <com> <answer>        changes how it answers the ID query, as for plug
//   send <com> <hex> [after <ms>] sends bytes towards the driver, now or later
//   keys <com> <ms>=<hex> ...    sends each group of bytes (key presses) that long from now
//   stream <com> on|off          sends bytes without pause while on
//   stall <com> on|off           stops reading the line while on, so that it fills up
//   line <com>                   "ok <baud> <data bits><parity><stop bits>": the line settings
//                                that the driver's side set on the pty, such as "9600 8N1"
//   vanish <com> bytes <n>       closes its side of the line once <n> more bytes arrived
//   vanish <com> ms <t>          ... or <t> milliseconds from now
//   lock <com> / unlock <com>    makes the pty node unopenable (mode 000) and back
//   screen <com> <path>          writes the screen as text with its state line to <path>
//   state <com>                  "ok backlight on, brightness 255, contrast 128, outputs none,
//                                fans none"
//   png <com> <path>             writes the screen as a PNG to <path>; "ok <width>x<height>"
// The screen, state and png commands work on an unplugged display too: it keeps its screen.
#pragma once
#include <map>
#include <string>

#include "emulator/emulated_device.h"

namespace emulator {

struct Emulator {
  std::string Prefix; // the Wine prefix whose dosdevices hold the COM links
  std::map<int, EmulatedDevice> Devices;
  bool Quit = false;
};

// Runs one command line at time `now` (the base of every delay it schedules) and returns the
// reply, without its line end. A command that is refused changes nothing.
std::string RunControlCommand(Emulator& emulator, const std::string& line, Clock::time_point now);

// Serves control connections on 127.0.0.1:`port` (0 picks a free port, written to
// `portFile`) until a "quit" command.
int ServeControl(Emulator& emulator, int port, const std::string& portFile);

} // namespace emulator
