// The driver's table of commands (portable/commands.h) against the emulated display's own
// (emulator/command_decoder.h), written apart from it: the restore memory reads the host's text
// by the driver's table, so a command that the two count differently, or that one of them lacks,
// would make it keep other bytes than the display shows.
#include <gtest/gtest.h>

#include "emulator/command_decoder.h"
#include "portable/commands.h"

namespace {

TEST(CommandTable, EveryByteTakesAsManyParametersAsTheDisplayReads) {
  for (int byte = 0; byte < 256; ++byte) {
    const uint8_t command = static_cast<uint8_t>(byte);
    EXPECT_EQ(CommandParameterCount(command), emulator::ParameterCount(command))
        << "command byte " << byte << ": the driver's table, then the display's (-1: none)";
  }
}

} // namespace
