// The caller log: one line per event of the board's life and its calls,
// for the SysOp to see who called and what happened.
//
// Each line is "<local time in ISO 8601 with the zone offset> <text>\n",
// written with one write(2) on a descriptor opened O_APPEND, so lines stay
// whole even when two programs append to the same file. Logging never holds
// up a call: a line that cannot be written at once (a full disk, a full pipe)
// is dropped; of a line a full disk took only in part, the part is cut off
// again, so the file ends with the last whole line. The first failure is reported once through the problem
// reporter; the board goes on, and later lines are tried again.
//
// Until LogOpen is called the log is off, so tests and tools that build a
// machine write no log unless they ask for one.
#pragma once

#include <cstdint>
#include <ctime>
#include <initializer_list>
#include <string>
#include <string_view>

#include "runtime/regular_file.h"

// Where the log goes: a file path (created if missing, appended to), "-" for
// standard error, "none" for no log. A file that cannot be opened is reported
// (see SetLogProblemReporter) and the log stays off. The board's own log in
// its directory (LinkRule::Refuse) must be a regular file and no symbolic
// link; a path the SysOp names may be anything that takes lines (a pipe, a
// terminal) and lead anywhere.
void LogOpen(const std::string& where, LinkRule links = LinkRule::Follow);
// One piece of a log line: a text, a whole number, or (LogPc) a text in the
// PC character set. Pieces are put together in a fixed buffer, so a line
// costs no heap memory: the board's calls allocate nothing.
class LogPart {
 public:
  LogPart() = default;
  LogPart(std::string_view text) : text_(text) {}
  LogPart(const char* text) : text_(text) {}
  LogPart(const std::string& text) : text_(text) {}
  LogPart(long long n);
  LogPart(long n) : LogPart((long long)n) {}
  LogPart(int n) : LogPart((long long)n) {}
  LogPart(unsigned n) : LogPart((long long)n) {}
  std::string_view Text() const { return digits_ ? std::string_view(number_, digits_) : text_; }
  bool Pc() const { return pc_; }
  friend LogPart LogPc(std::string_view pcText);

 private:
  std::string_view text_;
  char number_[24] = {};
  uint8_t digits_ = 0;
  bool pc_ = false;
};
// A text in the PC character set (a caller's name as the board stores it):
// its bytes from 80h up go through the translator the platform sets (the
// PC's glyphs as UTF-8); as they are without one.
LogPart LogPc(std::string_view pcText);
// The UTF-8 form of one PC byte from 80h up into out (room for 4); its length.
void SetLogPcTranslator(size_t (*translate)(uint8_t pcByte, char* out));

// Append one line of the pieces given, in order. Control bytes in them (line
// ends, escapes) are written as blanks, so one event is always one line and
// nothing in it can drive the terminal of whoever reads the log. A line is
// cut at 1 KiB.
void LogLine(const LogPart* parts, size_t count);
inline void LogLine(std::initializer_list<LogPart> parts) { LogLine(parts.begin(), parts.size()); }
template <class... Parts>
void LogEvent(const Parts&... parts) {
  LogLine({LogPart(parts)...});
}
// Stop logging and close the file.
void LogClose();

// Where the call being served came from, as its lines name it ("telnet
// from 203.0.113.7 port 40312"): set by the line when it answers, empty for
// none. The events a ban list reads (a wrong password, a caller turned away
// busy) put it in one fixed place, before any text a caller typed.
void LogSetCallFrom(std::string_view from);
const std::string& LogCallFrom();

// Log rotation: once the file was renamed, the log is opened again by its
// name (the same way LogOpen opened it) and the old descriptor closed. The
// line being written when it is asked for goes whole to one file or the
// other, never to both and never to neither. SIGUSR1 asks for it (after
// LogInstallReopenSignal); the reopen is done at the next line written or by
// whoever calls LogReopenIfAsked (the platform, at its next device service).
void LogInstallReopenSignal();
// Async-signal-safe: the reopen is wanted.
void LogAskReopen();
bool LogReopenAsked();
void LogReopenIfAsked();
// The log is on (a file or standard error is open).
bool LogIsOn();

// Who hears of a log that cannot be written: called once per LogOpen, with a
// one-line message naming the log and the reason. The platform points it at
// the console; by default it writes to standard error.
void SetLogProblemReporter(void (*report)(std::string_view message));
// The clock that stamps the lines (default: the system clock). Tests.
void SetLogClock(std::time_t (*now)());
