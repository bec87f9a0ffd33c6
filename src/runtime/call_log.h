// The caller log: one line per event of the board's life and its calls,
// for the SysOp to see who called and what happened.
//
// Each line is "<local time in ISO 8601 with the zone offset> <text>\n",
// written with one write(2) on a descriptor opened O_APPEND, so lines stay
// whole even when two programs append to the same file. Logging never holds
// up a call: a line that cannot be written at once (a full disk, a full pipe)
// is dropped. The first failure is reported once through the problem
// reporter; the board goes on, and later lines are tried again.
//
// Until LogOpen is called the log is off, so tests and tools that build a
// machine write no log unless they ask for one.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

// Where the log goes: a file path (created if missing, appended to), "-" for
// standard error, "none" for no log. A file that cannot be opened is reported
// (see SetLogProblemReporter) and the log stays off.
void LogOpen(const std::string& where);
// Append one line. Control bytes in the text (line ends, escapes) are
// written as blanks, so one event is always one line and nothing in it can
// drive the terminal of whoever reads the log.
void LogEvent(std::string_view text);
// A text in the PC character set (a caller's name as the board stores it)
// as the log shows it: its bytes from 80h up through the translator the
// platform sets (the PC's glyphs as UTF-8); as they are without one.
std::string LogPcText(std::string_view pcText);
void SetLogPcTranslator(std::string (*translate)(std::string_view pcText));
// Stop logging and close the file.
void LogClose();
// The log is on (a file or standard error is open).
bool LogIsOn();

// Who hears of a log that cannot be written: called once per LogOpen, with a
// one-line message naming the log and the reason. The platform points it at
// the console; by default it writes to standard error.
void SetLogProblemReporter(void (*report)(std::string_view message));
// The clock that stamps the lines (default: the system clock). Tests.
void SetLogClock(std::time_t (*now)());
