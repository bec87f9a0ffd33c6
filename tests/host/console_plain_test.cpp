// The plain console: window text to a descriptor as UTF-8, keys from one.
#include "host/console_plain.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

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
  std::string ReadKeys() {
    std::string k;
    while (KeyPressed()) k += char(ReadKey());
    return k;
  }

  int keys_[2] = {-1, -1}, out_[2] = {-1, -1};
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

TEST_F(PlainConsoleTest, KeysFromInput) {
  Send("y\r\n\x1bOP\x1b[17~\n");
  EXPECT_EQ(ReadKeys(), std::string("y\r\0\x3b\0\x40\r", 7));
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
