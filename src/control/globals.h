// Program-wide state shared by the subsystems, zero at program start.
#pragma once

#include <cstdint>

#include "control/records.h"

// The caller of the current call (between calls, the last one).
extern UserRecord CurrentUser;
extern ConfigRecord Config;
extern MaintRecord Maint;
// Line speed of the current call as the modem reported it (300, 1200 or
// 2400); 0 during a local log-on.
extern int16_t ConnectSpeed;
// The second door game may be offered (switch "/C").
extern bool SecondGameFlag;
