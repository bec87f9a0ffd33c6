// Scripted console backend for tests.
#include "support/script_console.h"

#include "pc/cpu.h"
#include "pc/video.h"

ScriptConsole::ScriptConsole() { ConSetBackend(this); }

ScriptConsole::~ScriptConsole() {
  // The backend is cleared only while it is still this object, so a console installed after this
  // one is not switched off when this one goes.
  if (ConBackend() == this) ConSetBackend(nullptr);
}

ScriptConsole& ScriptConsole::Type(std::string_view text) {
  for (char c : text) Key(uint8_t(c));
  return *this;
}

ScriptConsole& ScriptConsole::Enter() { return Key(13); }

ScriptConsole& ScriptConsole::Line(std::string_view text) { return Type(text).Enter(); }

ScriptConsole& ScriptConsole::Key(uint8_t code) {
  steps_.push_back({Kind::Key, code, {}});
  return *this;
}

ScriptConsole& ScriptConsole::Extended(uint8_t scan) {
  steps_.push_back({Kind::Extended, scan, {}});
  return *this;
}

// F1 has scan code 3Bh and the ten keys follow one another, so FunctionKey(10) sends 44h.
ScriptConsole& ScriptConsole::FunctionKey(int n) { return Extended(uint8_t(0x3B + n - 1)); }

ScriptConsole& ScriptConsole::WaitFor(std::string_view text) {
  steps_.push_back({Kind::WaitText, 0, std::string(text)});
  return *this;
}

ScriptConsole& ScriptConsole::WaitForScreen(std::string_view text) {
  steps_.push_back({Kind::WaitScreen, 0, std::string(text)});
  return *this;
}

std::string ScriptConsole::Pending() const {
  if (steps_.empty()) return "nothing (script done)";
  const Step& s = steps_.front();
  switch (s.kind) {
    case Kind::WaitText: return "console text \"" + s.text + "\"";
    case Kind::WaitScreen: return "screen text \"" + s.text + "\"";
    default: return "a key to be read";
  }
}

void ScriptConsole::ClearTranscript() {
  transcript_.clear();
  // The search start is an offset into the transcript; left at its old value, it would make the
  // next WaitFor skip new output.
  matchFrom_ = 0;
}

ScriptConsole& ScriptConsole::EndInput() {
  inputEnds_ = true;
  return *this;
}

// Passes every wait already met in one call, so a key behind two satisfied waits is ready on the
// same poll. The key step itself stays in the queue for PollKeys to take.
bool ScriptConsole::ReadyForKey() {
  while (!steps_.empty()) {
    Step& s = steps_.front();
    if (s.kind == Kind::WaitText) {
      size_t at = transcript_.find(s.text, matchFrom_);
      if (at == std::string::npos) return false;
      // With "name: name: " in the transcript, a first WaitFor("name: ") ends at 6, so a second
      // one needs the second prompt.
      matchFrom_ = at + s.text.size();
    } else if (s.kind == Kind::WaitScreen) {
      if (!ScreenContains(s.text)) return false;
    } else {
      return true;
    }
    steps_.pop_front();
  }
  return false;
}

void ScriptConsole::PollKeys() {
  if (!ReadyForKey()) return;
  // Copied, because pop_front destroys the element.
  Step s = steps_.front();
  steps_.pop_front();
  if (s.kind == Kind::Extended)
    ConPushExtendedKey(s.code);
  else
    ConPushKey(s.code);
}

void ScriptConsole::WindowChar(uint8_t c) {
  transcript_ += char(c);
  if (c == 7) ++bells_;
}

uint8_t ScriptConsole::Char(int row, int col) {
  // A cell is two bytes, character then attribute: row 2, column 3 is at (80 + 2) * 2 = 164.
  return VideoMemory(VideoTextSegment())[((row - 1) * 80 + (col - 1)) * 2];
}

uint8_t ScriptConsole::Attr(int row, int col) {
  return VideoMemory(VideoTextSegment())[((row - 1) * 80 + (col - 1)) * 2 + 1];
}

std::string ScriptConsole::Row(int row) {
  std::string s;
  for (int c = 1; c <= 80; ++c) s += char(Char(row, c));
  return s;
}

std::string ScriptConsole::RowText(int row) {
  std::string s = Row(row);
  // The length 2 is given because a plain literal would end at its NUL.
  size_t end = s.find_last_not_of(std::string_view(" \0", 2));
  return end == std::string::npos ? std::string() : s.substr(0, end + 1);
}

std::string ScriptConsole::ScreenDump() {
  std::string s;
  for (int r = 1; r <= 25; ++r) s += RowText(r) + "\n";
  return s;
}

bool ScriptConsole::ScreenContains(std::string_view text) {
  // Rows are searched one by one, so text wrapped over two rows is not found.
  for (int r = 1; r <= 25; ++r)
    if (Row(r).find(text) != std::string::npos) return true;
  return false;
}
