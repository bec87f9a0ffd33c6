// The board's main routine: the unit starts in their order, InitSystem, then
// the call-waiting loop, which never returns.
#pragma once

[[noreturn]] void BoardMain();
