// The mark of a stand-in door: scripts/prepare-board.sh refreshes a program
// in a board directory only when it carries this text, so a SysOp's own door
// put in a stand-in's place is never overwritten.
[[gnu::used]] static const char kStandInMark[] = "QFBBS-STAND-IN-DOOR";
