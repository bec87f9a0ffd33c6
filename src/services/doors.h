// Door programs: DORINFO1.DEF, the run procedure, the two games.
#pragma once

#include "runtime/pstring.h"

void WriteDoorInfo();
// Runs the door; true when the caller is still connected afterwards.
bool RunDoor(const PString& program, const PString& commandLine, const PString& failureText);
void PlayGame();
void PlaySecondGame();
