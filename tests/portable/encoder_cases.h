// Each encoder of portable/commands.h with arguments and the bytes that it must build: the one
// list of the display functions' commands that the tests of the encoders, of the command table
// and of the restore memory go through. A new command's encoder gets its cases here.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "portable/commands.h"

struct EncoderCase {
  const char* Call;
  size_t (*Encode)(uint8_t* out);
  std::vector<uint8_t> Expected;
};

inline const std::vector<EncoderCase>& EncoderCases() {
  static const uint8_t rows[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  static const std::vector<EncoderCase> cases = {
      {"IdQuery", [](uint8_t* b) { return EncodeIdQuery(b); }, {0xFE, 0x35}},
      {"SetPosition(1, 2)",
       [](uint8_t* b) { return EncodeSetPosition(b, 1, 2); },
       {0xFE, 0x47, 1, 2}},
      {"SetBrightness(9)", [](uint8_t* b) { return EncodeSetBrightness(b, 9); }, {0xFE, 0x98, 9}},
      {"SetContrast(9)", [](uint8_t* b) { return EncodeSetContrast(b, 9); }, {0xFE, 0x50, 9}},
      {"SetBacklight(2)", [](uint8_t* b) { return EncodeSetBacklight(b, 2); }, {0xFE, 0x42, 0}},
      {"SetBacklight(1)", [](uint8_t* b) { return EncodeSetBacklight(b, 1); }, {0xFE, 0x42, 0}},
      {"SetBacklight(0)", [](uint8_t* b) { return EncodeSetBacklight(b, 0); }, {0xFE, 0x46}},
      {"CustomChar(1)",
       [](uint8_t* b) { return EncodeCustomChar(b, 1, rows); },
       {0xFE, 0x4E, 0, 1, 2, 3, 4, 5, 6, 7, 8}},
      {"CustomChar(8)",
       [](uint8_t* b) { return EncodeCustomChar(b, 8, rows); },
       {0xFE, 0x4E, 7, 1, 2, 3, 4, 5, 6, 7, 8}},
      {"CustomChar(0)",
       [](uint8_t* b) { return EncodeCustomChar(b, 0, rows); },
       {0xFE, 0x4E, 0xFF, 1, 2, 3, 4, 5, 6, 7, 8}},
      {"SetOutput(3, 1)", [](uint8_t* b) { return EncodeSetOutput(b, 3, 1); }, {0xFE, 0x57, 3}},
      {"SetOutput(3, 0)", [](uint8_t* b) { return EncodeSetOutput(b, 3, 0); }, {0xFE, 0x56, 3}},
      {"SetFan(2, 200)", [](uint8_t* b) { return EncodeSetFan(b, 2, 200); }, {0xFE, 0xC0, 2, 200}},
  };
  return cases;
}
