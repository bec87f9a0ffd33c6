// A caller in a real browser on the board's web page, for the end-to-end
// tests.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text_stream.h"

// A caller in a real browser: Debian's chromium, headless, driven through
// puppeteer-core by tests/e2e/web/browser_caller.js, on the board's web
// page. The stream is what the page's terminal is sent (UTF-8), without
// its colour sequences (the page's cells tell the colours); keys are
// pressed on the page as a person presses them.
class BrowserCaller : public TextStream {
 public:
  // Why the browser test cannot run here (no browser, no node, no
  // puppeteer-core in the build), or empty when it can.
  static std::string Missing();

  // Opens url in a window of the default size, or of window "WIDTHxHEIGHT"
  // in CSS pixels, "WIDTHxHEIGHTxphone" for a phone's touch screen; Ready()
  // tells whether the page came up.
  BrowserCaller(const std::string& url, const std::string& profileDir, const std::string& window = "");
  ~BrowserCaller() override;
  bool Ready() const { return ready_; }

  void Send(std::string_view bytes) override;
  // Waits until the page's status line reads text.
  bool WaitStatus(std::string_view text, int seconds = kWaitSeconds);
  // The server's text messages to the page so far ("ring", "connect 2400").
  const std::vector<std::string>& Messages() const { return messages_; }
  bool SocketClosed() const { return closed_; }

  // What the driver answers (see browser_caller.js); empty when it did not.
  std::string Status();
  // The terminal's rows as shown, UTF-8.
  std::vector<std::string> ScreenRows();
  // Palette colour and drawn colour ("#rrggbb") of each cell showing glyph.
  std::vector<std::pair<int, std::string>> Cells(std::string_view glyph);
  // "<status> <length> <type>" for each path fetched by the page.
  std::vector<std::string> Files(const std::vector<std::string>& paths);
  // How many requests went to another host.
  int ForeignRequests();
  bool Screenshot(const std::string& path);
  void Click(const std::string& selector);
  // The window resized, in CSS pixels.
  bool SetViewport(int width, int height);
  // How the terminal sits in the window (see browser_caller.js's "fit"):
  // font, cols, rows, screenInside, nextFits, ... by name; empty when the
  // driver did not answer.
  std::map<std::string, double> Fit();
  // A finger's tap on the element; the class of what then has the keys.
  std::string Tap(const std::string& selector);
  std::string Title();

 protected:
  bool Read(int ms) override;
  std::string Name() const override { return "browser"; }

 private:
  // Sends a command and waits for the first line starting with answer.
  std::string Ask(const std::string& command, const std::string& answer, int seconds = kWaitSeconds);
  void Command(const std::string& line);
  void TakeLine(const std::string& line);

  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  bool ready_ = false;
  bool closed_ = false;
  bool gone_ = false;
  int escape_ = 0;  // in a sequence: 1 after ESC, 2 after ESC [
  std::string partial_;
  std::vector<std::string> replies_;
  std::vector<std::string> messages_;
};
