// The display line's timeouts, stated once for the tests and the bench (docs/protocol.md
// describes them from the display's side). A read of n bytes gives up after
// ReadConstantMs + ReadPerByteMs * n ms, a write of n bytes after
// WriteConstantMs + WritePerByteMs * n ms.
#pragma once

const unsigned ReadPerByteMs = 10;
const unsigned ReadConstantMs = 10;
const unsigned WritePerByteMs = 10;
const unsigned WriteConstantMs = 100;

constexpr double ReadTimeoutMs(int bytes) {
  return ReadConstantMs + static_cast<double>(ReadPerByteMs) * bytes;
}

// A write of `bytes` bytes gives up after this long.
constexpr double WriteBoundMs(int bytes) {
  return WriteConstantMs + static_cast<double>(WritePerByteMs) * bytes;
}

// DISPLAYDLL_ReadKey's one-byte read: 20 ms.
constexpr double ReadBoundMs = ReadTimeoutMs(1);

// The ID probe drains in reads of DrainReadBytes; a read that gets fewer waits out its
// timeout (1290 ms) and ends the drain. The two-byte answer read gives up after AnswerReadMs.
const int DrainReadBytes = 128;
constexpr double DrainTimeoutMs = ReadTimeoutMs(DrainReadBytes);
constexpr double AnswerReadMs = ReadTimeoutMs(2);
