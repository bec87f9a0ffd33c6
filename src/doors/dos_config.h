// The files a DOS door run gives DOSBox: its configuration, whose autoexec
// mounts the board's directory and our helpers and runs the door, and
// RUN.DAT, the door's path and command tail for RUN.COM.
//
// The configuration names no host path: DOSBox runs in the run's private
// folder, where "c" is a link to the board's directory and "d" holds the
// helpers, so nothing the SysOp or a caller chose ends up in a command.
#pragma once

#include <string>
#include <string_view>

struct DosBoxSetup {
  int com = 0;          // the caller's line on this COM port (1-4); 0: none
  int tcpPort = 0;      // where DIAL.COM connects (127.0.0.1)
  int cycles = 3000;    // cycles=fixed N
  bool fossil = false;  // load FOSSIL.COM before the door
};

std::string DosBoxConfig(const DosBoxSetup& setup);

// RUN.DAT for the program file (an 8.3 name in C:\) and the command tail
// (at most 126 bytes; longer is cut, as DOS keeps no more).
std::string DosRunData(std::string_view file, std::string_view tail);

// A name DOS can open: 1-8 characters, optionally a dot and 1-3 more, none
// of them a path separator, blank, wildcard or device-syntax character.
bool IsDosFileName(std::string_view name);
