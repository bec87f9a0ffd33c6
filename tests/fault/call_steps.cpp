/*
 * Appends a caller's steps to a ScriptedLine as pairs, a wait for a prompt and then the keys that
 * answer it, so no reply goes out ahead of its question. LogOnAs places the call and must come
 * first; the other pieces enter through Choose and leave the menu prompt for the next one to wait
 * for, until LogOffNow ends the call.
 */
#include "fault/call_steps.h"

#include "fault/fault_util.h"

void LogOnAs(ScriptedLine& line, const std::string& first, const std::string& last, const std::string& password,
             bool known) {
  line.Calls().Sees("Do you want ANSI graphics?[Y/N]: ", 60);
  TypeKeys(line, "N\r");
  line.Sees("Newspaper?").Sees(": ");
  TypeKeys(line, "N\r");
  line.Sees(" name: ");
  TypeKeys(line, first + "\r");
  line.Sees(" name : ");
  TypeKeys(line, last + "\r");
  // The names must be passed as the board prints them back, or this wait fails.
  line.Sees(first + " " + last).Sees(": ");
  TypeKeys(line, "Y\r");
  if (known) {
    line.Sees("Found!").Sees("Enter your password: ");
    TypeKeys(line, password + "\r");
  } else {
    line.Sees("Welcome new user!").Sees("Password             : ");
    TypeKeys(line, password + "\r");
    for (const char* prompt : {"Phone                : ", "City                 : ", "State abbreviation   : "}) {
      line.Sees(prompt);
      TypeKeys(line, "\r");
    }
    line.Sees("Welcome into the BBS!");
  }
}

void Choose(ScriptedLine& line, const std::string& key) {
  line.Sees("Enter your choice: ");
  TypeKeys(line, key + "\r");
}

void LeaveComment(ScriptedLine& line, const std::vector<std::string>& lines) {
  Choose(line, "C");
  // An empty string among the lines would end the comment early; two lines take three ":>"
  // prompts, the last answered by Enter alone.
  for (const std::string& l : lines) {
    line.Sees(":>");
    TypeKeys(line, l + "\r");
  }
  line.Sees(":>");
  TypeKeys(line, "\r");
  line.Sees("Thank you for the comment!");
}

void LeaveMessage(ScriptedLine& line, const std::string& subject, const std::vector<std::string>& lines) {
  Choose(line, "E");
  line.Sees("[Y/N]: ");
  TypeKeys(line, "Y\r");
  line.Sees("To[ALL] : ");
  TypeKeys(line, "\r");
  line.Sees("Subject : ");
  TypeKeys(line, subject + "\r");
  for (const std::string& l : lines) {
    line.Sees("->");
    TypeKeys(line, l + "\r");
  }
  line.Sees("->");
  TypeKeys(line, "\r");
  line.Sees("save this message?[Y/N]: ");
  TypeKeys(line, "Y\r");
  line.Sees("private message?[Y/N]: ");
  TypeKeys(line, "N\r");
  line.Sees("Message saved!");
}

void ReadMessage(ScriptedLine& line, long n, const std::string& shows) {
  Choose(line, "R");
  line.Sees("[#/N/F/R/Q]: ");
  TypeKeys(line, std::to_string(n) + "\r");
  // The second prompt shows that the message has been displayed before Q leaves the reader.
  line.Sees(shows).Sees("[#/N/F/R/Q]: ");
  TypeKeys(line, "Q\r");
}

void LogOffNow(ScriptedLine& line) {
  Choose(line, "O");
  // The board drops the line here, not the caller.
  line.IsHungUpOn(30);
}
