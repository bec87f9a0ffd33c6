// The byte streams the end-to-end tests wait on (the board's console, a
// caller, a program's output), and the clock their waits run on.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

constexpr int kWaitSeconds = 20;

using E2eClock = std::chrono::steady_clock;
// What is left of a time budget, in whole milliseconds for poll.
int MsLeft(E2eClock::time_point deadline);
// The last bytes of a stream for a failure message, control bytes (and,
// unless the stream is UTF-8, bytes above 7Fh) shown as escapes.
std::string Tail(const std::string& s, bool utf8 = false, size_t most = 2000);

// A byte stream that a test waits on: what the board's console or a caller
// received, with a mark behind the last text waited for.
class TextStream {
 public:
  TextStream();
  virtual ~TextStream();
  TextStream(const TextStream&) = delete;
  TextStream& operator=(const TextStream&) = delete;

  // Waits until the text arrives after the mark and moves the mark behind it.
  bool WaitFor(std::string_view text, int seconds = kWaitSeconds);
  // Waits for the first of the texts to arrive after the mark; its index, or
  // -1 when none came in time.
  int WaitForAny(const std::vector<std::string>& texts, int seconds = kWaitSeconds);
  // Types the text a key at a time, each sent only once the previous one
  // has been echoed (an asterisk when masked): the board drops a key that
  // arrives while it is still writing the echo of the one before.
  bool Type(std::string_view text, bool masked = false);
  // Type, then Enter.
  bool Line(std::string_view text, bool masked = false);
  // One key, pressed as a person would press it.
  void Key(std::string_view key);

  virtual void Send(std::string_view bytes) = 0;

  // Everything received so far.
  const std::string& Received() const { return seen_; }

 protected:
  // Takes what has arrived here, waiting at most ms for something, after
  // taking in what every other stream has (a board blocks when nobody reads
  // its console); false once the other side is gone and nothing more can come.
  bool Pump(int ms);
  // Takes what has arrived on this stream alone, waiting at most ms.
  virtual bool Read(int ms) = 0;
  // Called before each key is pressed.
  virtual void BeforeKey() {}
  virtual std::string Name() const = 0;
  // What a failure message shows of the stream.
  virtual std::string Shown() const;
  void Fail(const std::string& what) const;

  std::string seen_;
  size_t mark_ = 0;
  bool utf8_ = false;  // the stream is UTF-8 text (the console), not PC bytes
};
