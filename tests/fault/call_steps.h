// Fixed pieces of a caller's script for the fault tests: log-on, the
// registration of a new caller, a comment, a message, reading a message,
// log-off. Each piece after the log-on begins by waiting for the menu's
// prompt, and every key is typed on its own.
#pragma once

#include <string>
#include <vector>

#include "support/scripted_line.h"

// Calls, answers the ANSI and newspaper questions (no to both) and gives
// the names. A known caller then gives his password; a new one registers
// with the password and empty phone, city and state.
void LogOnAs(ScriptedLine& line, const std::string& first, const std::string& last, const std::string& password,
             bool known);
// A comment of these lines (each under 77 characters).
void LeaveComment(ScriptedLine& line, const std::vector<std::string>& lines);
// A public message to All with this subject and these lines, saved.
void LeaveMessage(ScriptedLine& line, const std::string& subject, const std::vector<std::string>& lines);
// Reads message n and sees the text (its subject or a line of it).
void ReadMessage(ScriptedLine& line, long n, const std::string& shows);
void LogOffNow(ScriptedLine& line);
// The menu prompt, then the command's key and Enter.
void Choose(ScriptedLine& line, const std::string& key);
