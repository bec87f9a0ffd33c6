// One whole call on the emulated PC, driven by a stream of bytes from the
// caller: the entry point of the caller-input fuzzer and of its replay test.
//
// The stream is read as chunks. Each begins with a control byte c:
//   00h-EFh  the next (c % 48) + 1 bytes are sent (through the telnet line's
//            decoder, so IAC sequences are taken as a client's would be),
//            then the caller pauses (c / 48) * 200 ms;
//   F0h-F7h  a burst: the next (c - F0h) + 1 bytes repeated to 64 KiB;
//   F8h-FEh  a pause of (c - F7h) seconds;
//   FFh      the caller hangs up (the rest of the stream is not used).
// The caller hangs up at the end of the stream in any case.
//
// The board runs in this process, in a fresh board folder (made as the
// harness makes one, then removed), on the virtual clock, with its static
// state reset between runs, so that the same stream gives the same call.
// The run ends when the SysOp presses F1 two minutes after the hang-up, or
// when the board halts by itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct FuzzedCallResult {
  int exitCode = -1;     // the board's exit code; -1 when it did not halt
  bool stuck = false;    // the board was still busy long after the hang-up
  std::string problems;  // the file checker's problems afterwards, one a line
  std::string caller;    // what the caller was sent
  std::string console;   // the console window's transcript
  std::string files;     // the board's data files afterwards, for comparisons
  // Anything a fuzzer should report: a stuck board, an unexpected stop or
  // damaged files. Empty when the call went as a call should.
  std::string Finding() const;
};

FuzzedCallResult RunFuzzedCall(const uint8_t* data, size_t size);
// The same, with the board in a child process of its own (as the whole-board
// harness runs it): for checking that the in-process runs leave nothing
// behind.
FuzzedCallResult RunFuzzedCallForked(const uint8_t* data, size_t size);
