// qfbbs: the board on its emulated PC.
#include "control/entry.h"
#include "pc/pc.h"

int main(int argc, char** argv) {
  PcStart(argc, argv);
  BoardMain();
}
