// The call-waiting loop: modem set-up, rings, console keys, maintenance.
#pragma once

[[noreturn]] void CallLoop();
