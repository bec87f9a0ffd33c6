// The plain console: window text to a descriptor as UTF-8, keys from one.
#include "host/console_plain.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

#include "host/cp437.h"
#include "pc/machine.h"
#include "pc/video.h"

namespace {

class PlainConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PcUseVirtualClock(0);
    VideoReset();
    ASSERT_EQ(pipe(keys_), 0);
    ASSERT_EQ(pipe(out_), 0);
    fcntl(out_[0], F_SETFL, O_NONBLOCK);
    console_ = std::make_unique<PlainConsole>(keys_[0], out_[1]);
    ConSetBackend(console_.get());
    ConInit();
  }
  void TearDown() override {
    ConSetBackend(nullptr);
    console_.reset();
    for (int fd : {keys_[0], keys_[1], out_[0], out_[1]})
      if (fd >= 0) close(fd);
  }
  std::string Output() {
    std::string s;
    char buf[512];
    ssize_t n;
    while ((n = read(out_[0], buf, sizeof buf)) > 0) s.append(buf, size_t(n));
    return s;
  }
  void Send(std::string_view s) { ASSERT_EQ(write(keys_[1], s.data(), s.size()), ssize_t(s.size())); }
  // The keys as they come, until none has come for 50 ms; gaps_ holds the
  // time from each key to the next.
  std::string ReadKeys() {
    std::string k;
    gaps_.clear();
    int64_t last = -1;
    for (int idle = 0; idle < 50;) {
      if (!KeyPressed()) {
        Delay(1);
        ++idle;
        continue;
      }
      idle = 0;
      uint8_t code = ReadKey();
      k += char(code);
      if (code == 0) {
        k += char(ReadKey());  // an extended key's scan code comes with it
      }
      if (last >= 0) gaps_.push_back(PcNowUs() - last);
      last = PcNowUs();
    }
    return k;
  }

  int keys_[2] = {-1, -1}, out_[2] = {-1, -1};
  std::vector<int64_t> gaps_;
  std::unique_ptr<PlainConsole> console_;
};

TEST_F(PlainConsoleTest, WindowTextIsOutBeforeTheMachineWaits) {
  ConWrite("\xfe Prompt: ");
  Delay(1);
  EXPECT_EQ(Output(), "\xe2\x96\xa0 Prompt: ");  // visible without a line end
  ConWriteLn("\xb3" "ok");
  ConWrite("ab\b\a");
  Delay(1);
  EXPECT_EQ(Output(), "\xe2\x94\x82ok\nab\b\a");
  // A long text goes out in blocks while it is written, not all at the end.
  for (int i = 0; i < 5000; ++i) ConWrite('x');
  EXPECT_GE(Output().size(), 4096u);
}

// The window's plain text goes into the console's block without a call to
// the backend: whatever it took is out when another backend takes over,
// and none of what is written meanwhile lands in the old one's block.
TEST_F(PlainConsoleTest, TextWrittenBeforeAChangeOfBackendIsOut) {
  ConWrite("\xb3" "abc");
  ConSetBackend(nullptr);
  EXPECT_EQ(Output(), "\xe2\x94\x82" "abc");
  ConWrite("zz");
  ConSetBackend(console_.get());
  ConWrite("d\xb3");
  Delay(1);
  EXPECT_EQ(Output(), "d\xe2\x94\x82");
}

// What callers store (ESC, CSI 9Bh, form feed, any byte) reaches the SysOp's
// terminal as the PC's glyph, never as a control of the terminal: the plain
// console writes the glyph's UTF-8 (only its own line end, backspace and
// bell are controls), and the tty console draws every cell with the same
// table, which holds no control code point.
TEST_F(PlainConsoleTest, StoredBytesReachTheTerminalAsGlyphsNeverAsControls) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += char(b);
  ConWrite(all);
  Delay(1);
  const std::string out = Output();
  for (size_t i = 0; i < out.size(); ++i) {
    uint8_t c = uint8_t(out[i]);
    EXPECT_TRUE(c >= 0x20 || c == '\n' || c == '\b' || c == '\a') << "control byte " << int(c) << " at " << i;
    EXPECT_NE(c, 0x7F) << "at " << i;
    // A C1 control in UTF-8 (U+0080 to U+009F) starts C2 80 to C2 9F.
    if (c == 0xC2 && i + 1 < out.size()) {
      EXPECT_GE(uint8_t(out[i + 1]), 0xA0) << "C1 control at " << i;
    }
  }
  for (const char* seq : {"\x1b[", "\x1b]", "\x1bP", "\xc2\x9b"}) EXPECT_EQ(out.find(seq), std::string::npos) << seq;
  for (int b = 0; b < 256; ++b) {
    char32_t u = Cp437ToUnicode(uint8_t(b));
    EXPECT_TRUE(u >= 0x20 && !(u >= 0x7F && u <= 0x9F)) << "byte " << b << " draws U+" << std::hex << int(u);
  }
}

// A line pasted at once is typed a key at a time, ten milliseconds apart.
TEST_F(PlainConsoleTest, KeysFromInputAtTheTypematicRate) {
  Send("y\r\n\x1bOP\x1b[17~\n");
  EXPECT_EQ(ReadKeys(), std::string("y\r\0\x3b\0\x40\r", 7));
  ASSERT_EQ(gaps_.size(), 4u);
  for (int64_t gap : gaps_) {
    EXPECT_GE(gap, 10000);
    EXPECT_LE(gap, 11000);
  }
}

TEST_F(PlainConsoleTest, KeysTypedForAChildAreLeftToIt) {
  ConSuspend();
  Send("k");
  EXPECT_FALSE(KeyPressed());
  EXPECT_EQ(console_->KeyFd(), -1);
  ConResume();
  EXPECT_EQ(ReadKeys(), "k");
}

TEST_F(PlainConsoleTest, EndOfInputStopsWatching) {
  Send("q");
  close(keys_[1]);
  keys_[1] = -1;
  EXPECT_EQ(ReadKeys(), "q");
  EXPECT_FALSE(KeyPressed());
  EXPECT_EQ(console_->KeyFd(), -1);
}

}  // namespace
