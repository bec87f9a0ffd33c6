// A console for tests: keys from a script, the console window's output kept
// as a transcript, and the screen's cells readable.
//
//   ScriptConsole con;                    // installed as the console backend
//   con.WaitFor("password: ").Line("SECRET").FunctionKey(1);
//   ... run the code ...
//   EXPECT_NE(con.Transcript().find("created"), std::string::npos);
//   EXPECT_EQ(con.RowText(1), "...");
//
// Script steps run in order. A key step hands one key to the console each
// time the console polls the keyboard, so code that tests KeyPressed between
// keys sees them one at a time. A wait step holds back every later key until
// the console window has shown the text (WaitFor: in the transcript, after
// the end of the previous WaitFor's match) or until a screen row shows it
// (WaitForScreen: anywhere in video memory, e.g. the status line).
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "pc/console.h"

class ScriptConsole : public ConsoleBackend {
 public:
  ScriptConsole();   // ConSetBackend(this)
  ~ScriptConsole() override;  // back to no backend

  // Key steps.
  ScriptConsole& Type(std::string_view text);  // each byte one key
  ScriptConsole& Enter();                      // 13
  ScriptConsole& Line(std::string_view text);  // text, then Enter
  ScriptConsole& Key(uint8_t code);
  ScriptConsole& Extended(uint8_t scan);       // 0, then the scan code
  ScriptConsole& FunctionKey(int n);           // F1-F10
  // Wait steps.
  ScriptConsole& WaitFor(std::string_view text);
  ScriptConsole& WaitForScreen(std::string_view text);
  // After the steps so far, the console's input ends (standard input at its end).
  ScriptConsole& EndInput();

  // Every key has been handed over.
  bool Done() const { return steps_.empty(); }
  // What the script waits for next (for a failure message).
  std::string Pending() const;

  // Every character written into the console window, as written (PC bytes,
  // CR LF line ends, backspaces and bells included).
  const std::string& Transcript() const { return transcript_; }
  void ClearTranscript();
  int Bells() const { return bells_; }
  int Suspends() const { return suspends_; }
  int Resumes() const { return resumes_; }
  int Shutdowns() const { return shutdowns_; }

  // Screen cells of the current text segment, rows and columns from 1.
  static uint8_t Char(int row, int col);
  static uint8_t Attr(int row, int col);
  // The 80 characters of a row; RowText without the trailing blanks.
  static std::string Row(int row);
  static std::string RowText(int row);
  // All 25 rows, one per line, for failure messages.
  static std::string ScreenDump();
  static bool ScreenContains(std::string_view text);

  // ConsoleBackend
  void PollKeys() override;
  void WindowChar(uint8_t c) override;
  void Suspend() override { ++suspends_; }
  void Resume() override { ++resumes_; }
  void Shutdown() override { ++shutdowns_; }
  bool InputEnded() const override { return inputEnds_ && steps_.empty(); }

 private:
  enum class Kind { Key, Extended, WaitText, WaitScreen };
  struct Step {
    Kind kind;
    uint8_t code;
    std::string text;
  };
  // Drops wait steps whose text has shown; true when a key step is next.
  bool ReadyForKey();

  std::deque<Step> steps_;
  std::string transcript_;
  size_t matchFrom_ = 0;
  int bells_ = 0, suspends_ = 0, resumes_ = 0, shutdowns_ = 0;
  bool inputEnds_ = false;
};
