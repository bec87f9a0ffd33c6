// qfbbs: the board on its emulated PC.
#include "control/entry.h"
#include "platform/board_check.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  // The file checker is a separate mode: it reads the board's files in the
  // current directory and starts nothing.
  if (PcStart(argc, argv) == PlatformMode::Check) return RunBoardCheck();
  BoardMain();
}
