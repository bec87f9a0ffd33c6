// The modem on its TCP line with real telnet clients on 127.0.0.1, and the
// modem plugged into emulated UARTs.
#include "host/tcp_line.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "pc/ports.h"
#include "pc/uart.h"
#include "platform/modem_start.h"
#include "support/modem_rig.h"

namespace {

constexpr char IAC = '\xff', WILL = '\xfb', DO = '\xfd', DONT = '\xfe';
const std::string kOffers = {IAC, WILL, 1, IAC, WILL, 3, IAC, DO, 3, IAC, WILL, 0, IAC, DO, 0};
const std::string kBusy = "The line is busy. Please call again later.\r\n";

// A telnet client as a test drives it: non-blocking, read while the
// machine runs.
class Client {
 public:
  explicit Client(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
  }
  ~Client() { Close(); }
  bool Connected() const { return connected_; }
  void Send(const std::string& s) {
    size_t off = 0;
    while (off < s.size()) {
      ssize_t n = send(fd_, s.data() + off, s.size() - off, MSG_NOSIGNAL);
      if (n > 0) off += size_t(n);
      else poll(nullptr, 0, 1);
    }
  }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  // Take what has arrived; eof tells whether the server has closed.
  std::string Read() {
    std::string out;
    char buf[65536];
    for (;;) {
      ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n > 0) {
        out.append(buf, size_t(n));
        continue;
      }
      if (n == 0) eof_ = true;
      break;
    }
    return out;
  }
  bool Eof() const { return eof_; }

 private:
  int fd_ = -1;
  bool connected_ = false;
  bool eof_ = false;
};

class TcpLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PcUseVirtualClock(0);
    std::string error;
    ASSERT_TRUE(line.Listen("127.0.0.1:0", error)) << error;
    port = line.LocalPort();
    rig = std::make_unique<ModemRig>(&line, &line);
    rig->BoardSetUp();
  }
  // Run the machine, reading from the client meanwhile.
  std::string RunAndRead(Client& c, int ms) {
    std::string got;
    for (int t = 0; t < ms; t += 10) {
      rig->RunMs(10);
      got += c.Read();
    }
    return got;
  }
  // Until the client has want bytes (or the time is up).
  std::string ReadUntil(Client& c, size_t want, int ms = 5000) {
    std::string got;
    for (int t = 0; t < ms && got.size() < want; t += 10) {
      rig->RunMs(10);
      got += c.Read();
    }
    return got;
  }
  void Answer(Client& c) {
    rig->RunMs(100);
    ASSERT_TRUE(rig->dte.ri);
    rig->Send("ATA\r");
    RunAndRead(c, 2000);
    ASSERT_TRUE(rig->dte.dcd);
    rig->dte.Take();
    rig->dte.log.clear();
  }

  TcpLine line;
  int port = 0;
  std::unique_ptr<ModemRig> rig;
};

TEST_F(TcpLineTest, NegotiatesAndDecodesWhatTheClientTypes) {
  Client c(port);
  ASSERT_TRUE(c.Connected());
  EXPECT_EQ(ReadUntil(c, kOffers.size()), kOffers);
  Answer(c);
  // Each piece is its own read on the server's side.
  const std::vector<std::string> pieces = {
      std::string("a\r\0", 3), "b\r", "\nc", std::string(1, IAC), std::string(1, IAC),
      std::string{IAC, WILL}, std::string{31}, std::string{IAC, DO, 24, 'd'}};
  for (const std::string& p : pieces) {
    c.Send(p);
    rig->RunMs(10);
  }
  std::string replies = RunAndRead(c, 100);
  EXPECT_EQ(rig->dte.Take(), "a\rb\rc\xff" "d");
  EXPECT_EQ(replies, (std::string{IAC, DONT, 31, IAC, '\xfc', 24}));
  // The modem echoes nothing itself; a data FFh goes out doubled.
  rig->Send("\xffZ");
  EXPECT_EQ(ReadUntil(c, 3), "\xff\xffZ");
}

TEST_F(TcpLineTest, SecondCallerHearsTheLineIsBusyAndTheCallGoesOn) {
  Client first(port);
  rig->RunMs(100);
  EXPECT_TRUE(rig->dte.ri);
  {
    Client second(port);  // while the first one rings
    std::string heard = ReadUntil(second, kBusy.size());
    EXPECT_EQ(heard, kBusy);
    RunAndRead(second, 100);
    EXPECT_TRUE(second.Eof());
  }
  first.Read();
  Answer(first);
  Client third(port);  // while the call is up
  std::string heard;
  for (int i = 0; i < 100 && !third.Eof(); ++i) heard += RunAndRead(third, 10);
  EXPECT_EQ(heard, kBusy);
  EXPECT_TRUE(third.Eof());
  // The call was not disturbed.
  EXPECT_TRUE(rig->dte.dcd);
  first.Send("still here\r");
  rig->Send("yes");
  EXPECT_EQ(ReadUntil(first, 3), "yes");
  EXPECT_EQ(rig->dte.Take(), "still here\r");
  EXPECT_EQ(rig->dte.log, "still here\r");
}

TEST_F(TcpLineTest, DtrDropClosesTheConnectionAfterTheLastOutput) {
  Client c(port);
  ReadUntil(c, kOffers.size());
  Answer(c);
  std::string text;
  for (int i = 0; i < 20000; ++i) text += char('a' + i % 26);
  rig->Send(text);
  rig->Send("\x0a\rGoodbye!");
  rig->SetDtr(false);
  std::string got;
  for (int i = 0; i < 200 && !c.Eof(); ++i) got += RunAndRead(c, 10);
  EXPECT_EQ(got, text + "\x0a\rGoodbye!");
  EXPECT_TRUE(c.Eof());
  EXPECT_FALSE(rig->dte.dcd);
  EXPECT_EQ(rig->dte.log, "<dcd>3\r");
}

TEST_F(TcpLineTest, CallerClosingDeliversAllHisBytesThenDropsCarrier) {
  Client c(port);
  ReadUntil(c, kOffers.size());
  Answer(c);
  rig->Send("\x13");  // the board holds the flow
  std::string typed;
  for (int i = 0; i < 50000; ++i) typed += char(' ' + i % 90);
  c.Send(typed);
  c.Close();
  rig->RunMs(2000);
  EXPECT_TRUE(rig->dte.dcd);
  rig->Send("\x11");
  rig->RunMs(2000);
  EXPECT_EQ(rig->dte.log, typed + "<dcd>3\r");
}

TEST_F(TcpLineTest, CallersWhoHangUpWhileRingingLeaveTheLineFree) {
  for (int i = 0; i < 40; ++i) {
    Client c(port);
    if (i % 2) rig->RunMs(10);  // some are seen ringing, some hardly at all
    c.Close();
    if (i % 3 == 0) rig->RunMs(10);
  }
  rig->RunMs(100);
  EXPECT_FALSE(rig->dte.ri);
  EXPECT_EQ(line.ClosingCount(), 0u);
  Client real(port);
  EXPECT_EQ(ReadUntil(real, kOffers.size()), kOffers);
  Answer(real);
  real.Send("hi");
  rig->RunMs(10);
  EXPECT_EQ(rig->dte.Take(), "hi");
}

TEST_F(TcpLineTest, LargeOutputArrivesWholeAndInOrder) {
  Client c(port);
  ReadUntil(c, kOffers.size());
  Answer(c);
  std::string data;
  for (int i = 0; data.size() < (1u << 20); ++i) {
    char ch = char(i * 7 + i / 251);
    if (ch != '\x11' && ch != '\x13') data += ch;  // XON and XOFF are the port's flow control
  }
  std::string wire;
  for (char ch : data) {
    wire += ch;
    if (ch == IAC) wire += IAC;
  }
  std::string got;
  for (size_t off = 0; off < data.size(); off += 4096) {
    rig->Send(data.substr(off, 4096));
    if (off % (64 * 4096) == 0) got += RunAndRead(c, 10);
  }
  for (int i = 0; i < 500 && got.size() < wire.size(); ++i) got += RunAndRead(c, 10);
  EXPECT_EQ(got.size(), wire.size());
  EXPECT_TRUE(got == wire);
}

TEST(TcpLineListen, RefusesBadAndTakenAddresses) {
  TcpLine a, b, c;
  std::string error;
  EXPECT_FALSE(a.Listen("127.0.0.1", error));
  EXPECT_FALSE(a.Listen("127.0.0.1:99999", error));
  ASSERT_TRUE(a.Listen("127.0.0.1:0", error)) << error;
  EXPECT_FALSE(b.Listen("127.0.0.1:" + std::to_string(a.LocalPort()), error));
  EXPECT_NE(error.find("cannot listen"), std::string::npos);
  EXPECT_TRUE(c.Listen("[::1]:0", error) || error.find("cannot") != std::string::npos);
}

// The modem on the emulated UARTs, as the platform start plugs it in.
class ModemOnUarts : public ::testing::Test {
 protected:
  void SetUp() override { PcUseVirtualClock(0); }
  void TearDown() override { ModemStop(); }
  static void RaiseDtr(uint16_t base) { PortOut(uint16_t(base + 4), 0x0B); }  // DTR, RTS, OUT2
  static uint8_t Msr(uint16_t base) { return PortIn(uint16_t(base + 6)); }
  // Send a command through the UART and collect what comes back.
  static std::string Command(uint16_t base, const std::string& cmd) {
    for (char ch : cmd) PortOut(base, uint8_t(ch));
    std::string got;
    for (int i = 0; i < 200; ++i) {
      PcRunUntil(PcNowUs() + 1000, false);
      if (PortIn(uint16_t(base + 5)) & 1) got += char(PortIn(base));
    }
    return got;
  }
  Uart8250 com1{0x3F8, 4}, com2{0x2F8, 3};
};

TEST_F(ModemOnUarts, GoesToThePortThatRaisesDtrFirst) {
  ModemOptions options;
  options.listen = "127.0.0.1:0";
  std::string error;
  ASSERT_TRUE(ModemStart(options, &com1, &com2, error)) << error;
  EXPECT_NE(ModemListenPort(), 0);
  EXPECT_EQ(Msr(0x3F8) & 0xF0, 0);
  EXPECT_EQ(Msr(0x2F8) & 0xF0, 0);
  RaiseDtr(0x2F8);
  RaiseDtr(0x3F8);
  PcRunUntil(PcNowUs() + 1000, false);
  EXPECT_EQ(Msr(0x2F8) & 0x30, 0x30);  // CTS and DSR from the modem
  EXPECT_EQ(Msr(0x3F8) & 0xF0, 0);     // nothing on COM1
  EXPECT_EQ(Command(0x2F8, "ATE0V0\r"), "ATE0V0\r0\r");
  EXPECT_EQ(Command(0x3F8, "ATI0\r"), "");
}

TEST_F(ModemOnUarts, PinnedPortAndAnAbsentOne) {
  ModemOptions options;
  options.listen = "127.0.0.1:0";
  options.com = 1;
  std::string error;
  ASSERT_TRUE(ModemStart(options, &com1, &com2, error)) << error;
  RaiseDtr(0x2F8);
  RaiseDtr(0x3F8);
  PcRunUntil(PcNowUs() + 1000, false);
  EXPECT_EQ(Msr(0x3F8) & 0x30, 0x30);
  EXPECT_EQ(Msr(0x2F8) & 0xF0, 0);
  EXPECT_EQ(Command(0x3F8, "ATE0V0\r"), "ATE0V0\r0\r");
  options.com = 2;
  EXPECT_FALSE(ModemStart(options, &com1, nullptr, error));
  EXPECT_NE(error.find("COM2"), std::string::npos);
}

}  // namespace
