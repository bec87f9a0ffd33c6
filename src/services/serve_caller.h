// The whole visit of one caller: log-on, registration, user menu.
#pragma once

void ServeCaller();
void LogOn();
