// qfbbs: the board on its emulated PC.
#include <cstring>

#include "control/data_check.h"
#include "control/entry.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  // The file checker is a separate mode: it reads the board's files in the
  // current directory and starts nothing.
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--check") == 0) return RunDataCheck();
  PcStart(argc, argv);
  BoardMain();
}
