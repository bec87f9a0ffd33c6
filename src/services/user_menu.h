// The user menu and its simple commands.
#pragma once

void UserMenu();
void LogOff();
void PageSysOp();
void ListPlayers();
