// The attachable console: a board without a terminal (a service, whose
// console is the plain text of its journal) shows its full screen console
// on a SysOp's terminal for as long as he is attached.
//
// The way in is the Unix socket qfbbs.console in the board's directory,
// owner-only (0600), and the peer's uid is checked as well (SO_PEERCRED):
// only the board's own user and root attach. `qfbbs --attach` connects and
// hands its terminal itself over the socket (SCM_RIGHTS) with its type; the
// board draws its tty console there, with the same code as at a terminal
// of its own, and reads the keys from it, while the journal goes on
// getting the plain lines. The client then only waits: it tells the board
// when the terminal's size changes, and the board closes the socket when
// the SysOp detaches (Ctrl-]), when the terminal goes away (the client
// ends), or when the board itself ends.
//
// One console at a time: a second attach is told who holds it (process,
// user, since when) and refused; it does not take over, so two SysOps
// never type into one board unawares.
#pragma once

#include <string>

class PlainConsole;

// The board's side: listen in the current directory with the plain
// console as the one shown while nobody is attached. False with a message
// when the socket cannot be made (the board then runs without it).
bool StartConsoleAttach(PlainConsole* plain, std::string& error);
// Stop listening and remove the socket (program end).
void StopConsoleAttach();

// The client: qfbbs --attach in a board's directory; its exit code (0 once
// attached and detached, 1 when it could not attach).
int RunConsoleAttach();

// The key that detaches (Ctrl-]), as the console's help names it.
inline constexpr char kDetachKey = 0x1D;
inline constexpr const char* kDetachKeyName = "Ctrl-]";
inline constexpr const char* kConsoleSocketName = "qfbbs.console";
