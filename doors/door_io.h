// The caller's terminal as a door program sees it: standard input and output,
// which are a pseudo-terminal joined to the caller's line during a modem call
// and the SysOp's own terminal for a local one.
//
// Output takes the board's colour code bytes 0x80 + n and turns them into ANSI
// colour for a caller who wants it (dropped otherwise); every line ends CR LF.
// Input is read byte by byte in raw mode and echoed by the program itself.
// A caller who hangs up (end of file, EIO, SIGHUP, SIGTERM) makes every later
// read return kKeyHangUp and every later write a no-op, so a program finds out
// at its next prompt and ends in its own way.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

constexpr int kKeyHangUp = -1;  // the caller is gone
constexpr int kKeyTimeUp = -2;  // the time allowed has run out
constexpr int kKeyEnter = '\r';

// Raw mode (when stdin is a terminal), signal handling, and the time allowed
// from now on; minutesAllowed < 0 means no limit.
void DoorBegin(bool ansi, int minutesAllowed);
// Restores the terminal as DoorBegin found it. Safe to call more than once.
void DoorEnd();

bool DoorHungUp();
bool DoorTimeUp();
// Whole minutes left, rounded up; -1 without a limit.
int DoorMinutesLeft();

void DoorPrint(std::string_view text);
void DoorPrintLn(std::string_view text = {});

// The next key: a byte (CR for Enter), or kKeyHangUp / kKeyTimeUp.
int DoorGetKey();
// Waits for one of the keys in `choices` (letters compared in upper case),
// echoes it, ends the line and returns it upper-cased; kKeyHangUp / kKeyTimeUp
// as from DoorGetKey.
int DoorGetChoice(std::string_view choices);
// Line input with echo and backspace, at most maxLength printable bytes.
// False when the caller hung up or the time ran out.
bool DoorGetLine(std::string& line, std::size_t maxLength);

// A random whole number from lo to hi inclusive.
int DoorRandom(int lo, int hi);
// True with the given chance in percent.
bool DoorChance(int percent);

// The text with colour codes turned into ANSI sequences (ansi) or removed.
std::string DoorRenderColours(std::string_view text, bool ansi);
