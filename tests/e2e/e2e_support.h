// What the end-to-end tests drive: the built board program in a board
// directory of its own, run under a pseudo-terminal that stands for the
// SysOp's console, and callers on 127.0.0.1 that speak telnet to the modem.
//
//   BoardDir dir;                 // a temporary directory with the doors
//   Board board(dir);             // qfbbs --console=plain on a free port
//   ASSERT_TRUE(board.Start());
//   ASSERT_TRUE(AnswerFirstStart(board));
//   Caller caller(board.Port());
//   ASSERT_TRUE(caller.WaitFor("ANSI graphics?"));
//
// Every wait is for a text on the real clock with a generous limit; a wait
// that runs out fails the test with the tail of what arrived. The board's
// process group is killed when its Board goes, whatever the test did.
#pragma once

#include "board_dir.h"
#include "board_process.h"
#include "browser_caller.h"
#include "caller.h"
#include "program.h"
#include "support/ready_board.h"
#include "text_stream.h"
