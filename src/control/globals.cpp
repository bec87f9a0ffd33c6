// Program-wide state shared by the subsystems. Static storage: all zero
// (empty strings, false, 0) until InitSystem or the call-waiting loop fills it.
#include "control/globals.h"

UserRecord CurrentUser;
ConfigRecord Config;
MaintRecord Maint;
int16_t ConnectSpeed = 0;
bool SecondGameFlag = false;
