// qfbbs: the board on its emulated PC.
#include "control/entry.h"
#include "host/console_attach.h"
#include "platform/board_check.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  // The file checker and the attach are separate modes: they start no board.
  switch (PcStart(argc, argv)) {
    case PlatformMode::Check:
      return RunBoardCheck();
    case PlatformMode::Attach:
      return RunConsoleAttach();
    case PlatformMode::Board:
      break;
  }
  BoardMain();
}
