// qfbbs: the board on its emulated PC.
#include <cstring>

#include "control/entry.h"
#include "platform/board_check.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  // The file checker is a separate mode: it reads the board's files in the
  // current directory and starts nothing.
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--check") == 0) return RunBoardCheck();
  PcStart(argc, argv);
  BoardMain();
}
