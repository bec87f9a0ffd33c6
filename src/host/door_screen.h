// The door screen: while a door runs for a remote caller, the console shows
// what the caller sees. The door's bytes (PC character set, ANSI sequences)
// go through a terminal emulator of 80 x 24 cells whose screen is drawn into
// text video memory on rows 2-25, in the 16 PC colours; row 1 is a status
// line saying which door runs for whom. The board's screen is saved at the
// start and put back at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Save the board's screen and cursor, clear the door's rows, show the status
// line. Begun again while active, it starts a fresh screen (the saved board
// screen stays the one first saved).
void DoorScreenBegin(std::string_view statusText);
// Bytes sent to the caller, in the order he gets them.
void DoorScreenFeed(const uint8_t* data, size_t n);
// The status line's text (PC character set), centred on row 1.
void DoorScreenStatus(std::string_view statusText);
// Make the terminal emulator ahead of the first door (at start), so that a
// door run allocates nothing for it.
void DoorScreenPrepare();
// Put the board's screen and cursor back. Without a Begin: nothing.
void DoorScreenEnd();
bool DoorScreenActive();
