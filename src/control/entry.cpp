// The board's main routine. The units start in an order that matters: the
// video unit before the first direct screen write, the console before any
// console message, the serial defaults before the port is opened, and the
// cursor saved before anything can end the program.
#include "control/entry.h"

#include "control/call_loop.h"
#include "control/init_system.h"
#include "pc/console.h"
#include "screen/cursor.h"
#include "screen/video.h"
#include "serial/com_port.h"

void BoardMain() {
  InitVideo();
  ConInit();
  ComSetDefaults();
  SaveCursor();
  InitSystem();
  CallLoop();
}
