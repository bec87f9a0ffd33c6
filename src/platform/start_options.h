// Every option of the program, gathered from its owners' tables: the PC,
// the lines, the modem, the door runs, and the platform's own (the caller
// log, --check, --help). The command line, the QFBBS_* environment
// variables and --help are all read from the one list these tables make.
#pragma once

#include <string>
#include <vector>

#include "doors/door_options.h"
#include "host/line_options.h"
#include "modem/modem_options.h"
#include "pc/pc_options.h"
#include "runtime/option_table.h"

struct StartOptions {
  PcOptions pc;
  LineOptions lines;
  ModemOptions modem;
  DoorOptions doors;
  // --log: a file (in the board's directory unless a path), - or none.
  std::string log = "qfbbs.log";
  bool logNamed = false;  // --log or QFBBS_LOG: the SysOp's path, links and all
  bool check = false;
  bool attach = false;
  bool help = false;
};

// Every owner's table bound to its part of options, in the order --help lists them.
std::vector<BoundOption> StartOptionList(StartOptions& options);

// The usage text: what the program is, then each option's lines.
std::string StartHelp(const std::vector<BoundOption>& list);
// What a refused command line prints: the error, then the help's first lines.
std::string StartRefusal(const std::string& error);

// Read the environment variables, then the arguments (which win). Besides
// the options only "/C" is taken (to boardArgs, after argv[0]) and -h, as
// --help. False with a message at the first value refused, option or
// argument not known.
bool ReadStartOptions(int argc, char** argv, StartOptions& options, std::vector<const char*>& boardArgs,
                      std::string& error);
