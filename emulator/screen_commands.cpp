/*
 * Turns a screen query into a one-line reply: the state itself, or the outcome of writing a text
 * or PNG file. False means only that the verb is not handled here; a missing path or failed write
 * returns true with an error reply.
 */
#include "emulator/screen_commands.h"

#include <fstream>

#include "emulator/screen_picture.h"
#include "emulator/screen_text.h"

namespace emulator {

bool RunScreenCommand(const EmulatedDevice& device, const std::string& verb,
                      const std::string& argument, std::string& reply) {
  if (verb == "state") {
    reply = "ok " + DescribeState(device.Core.Screen);
    return true;
  }
  if (verb != "screen" && verb != "png")
    return false;
  if (argument.empty()) {
    reply = "error usage: " + verb + " <com> <path>";
    return true;
  }
  if (verb == "screen") {
    std::ofstream file(argument, std::ios::binary | std::ios::trunc);
    file << RenderScreenText(device.Core.Screen);
    // Closing flushes the buffered text, so a write that fails only now still shows in the
    // stream's state tested below.
    file.close();
    reply = file ? "ok" : "error cannot write " + argument;
    return true;
  }
  Picture picture = RenderPicture(device.Core.Screen);
  std::string error;
  reply = WritePng(picture, argument, error)
              ? "ok " + std::to_string(picture.Width) + "x" + std::to_string(picture.Height)
              : "error " + error;
  return true;
}

} // namespace emulator
