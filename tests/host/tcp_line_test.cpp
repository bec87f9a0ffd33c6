// The modem on its TCP line with real telnet clients on 127.0.0.1, and the
// modem plugged into emulated UARTs.
#include "host/tcp_line.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <memory>
#include <string>

#include "host/line_charset.h"
#include "pc/ports.h"
#include "pc/uart.h"
#include "platform/modem_start.h"
#include "support/loopback_client.h"
#include "support/modem_rig.h"

namespace {

constexpr char IAC = '\xff', WILL = '\xfb', DO = '\xfd', DONT = '\xfe';
constexpr char WONT = '\xfc', SB = '\xfa', SE = '\xf0';
const std::string kOffers = {IAC, WILL, 1, IAC, WILL, 3, IAC, DO, 3, IAC, WILL, 0, IAC, DO, 0, IAC, DO, 24, IAC, WILL, 42};
// What a client that tells nothing of itself answers to the questions.
const std::string kRefusals = {IAC, WONT, 24, IAC, DONT, 42};
const std::string kBusy = "The line is busy. Please call again later.\r\n";

using Client = LoopbackClient;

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
  // The board sends data in the port's bursts; what the client got once
  // it has want bytes (or the time is up).
  std::string SendLarge(Client& c, const std::string& data, size_t want) {
    std::string got;
    for (size_t off = 0; off < data.size(); off += 4096) {
      rig->Send(data.substr(off, 4096));
      if (off % (64 * 4096) == 0) got += RunAndRead(c, 10);
    }
    for (int i = 0; i < 500 && got.size() < want; ++i) got += RunAndRead(c, 10);
    return got;
  }
  void Answer(Client& c, bool refuse = true) {
    if (refuse) c.Send(kRefusals);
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
  first.Send(kRefusals);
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
  RunAndRead(first, 50);  // eleven bytes at the line's rate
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

// A caller who hangs up with his bytes still on their way to the board, by
// a close or a reset: carrier drops within a second, what the board has
// not read goes with him, and the next caller rings.
TEST_F(TcpLineTest, HangUpDropsCarrierAtOnceWhateverHeSent) {
  struct Case {
    const char* name;
    size_t bytes;
    bool reset;
  } cases[] = {
      {"20,000 bytes, close", 20000, false},
      {"20,000 bytes, reset", 20000, true},
      {"64 KiB, close", 65536, false},
      {"400,000 bytes, reset", 400000, true},
  };
  for (const Case& k : cases) {
    auto c = std::make_unique<Client>(port);
    ReadUntil(*c, kOffers.size());
    Answer(*c);
    const std::string typed(k.bytes, 'k');
    size_t sent = 0;
    for (int i = 0; i < 200 && sent < typed.size(); ++i) {
      sent += c->TrySend(std::string_view(typed).substr(sent));
      rig->RunMs(10);
    }
    if (!k.reset) {
      ASSERT_EQ(sent, typed.size()) << k.name;
    }
    if (k.reset) {
      linger hard{1, 0};
      setsockopt(c->Fd(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    }
    c->Read();  // nothing unread: a close is a FIN
    c->Close();
    const int64_t gone = PcNowUs();
    while (rig->dte.dcd && PcNowUs() - gone < 3000000) rig->RunMs(10);
    EXPECT_LE(PcNowUs() - gone, 1000000) << k.name;
    EXPECT_FALSE(rig->dte.dcd) << k.name;
    EXPECT_LT(rig->dte.log.size(), 2000u) << k.name;  // the board read a few seconds' worth
    EXPECT_EQ(rig->dte.log.substr(rig->dte.log.size() - 7), "<dcd>3\r") << k.name;
    Client next(port);
    EXPECT_EQ(ReadUntil(next, kOffers.size()), kOffers) << k.name;
    next.Send(kRefusals);
    rig->RunMs(100);
    EXPECT_TRUE(rig->dte.ri) << k.name;
    next.Close();
    rig->RunMs(100);
    rig->dte.Take();
    rig->dte.log.clear();
  }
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

// A megabyte of every byte value but XON and XOFF (the port's flow control).
std::string EveryByteValue() {
  std::string data;
  for (int i = 0; data.size() < (1u << 20); ++i) {
    char ch = char(i * 7 + i / 251);
    if (ch != '\x11' && ch != '\x13') data += ch;
  }
  return data;
}

TEST_F(TcpLineTest, LargeOutputArrivesWholeAndInOrder) {
  Client c(port);
  ReadUntil(c, kOffers.size());
  Answer(c);
  const std::string data = EveryByteValue();
  std::string wire;
  for (char ch : data) {
    wire += ch;
    if (ch == IAC) wire += IAC;
  }
  std::string got = SendLarge(c, data, wire.size());
  EXPECT_EQ(got.size(), wire.size());
  EXPECT_TRUE(got == wire);
}

// The same to a UTF-8 caller: every PC glyph of two and three bytes across
// the send buffer's marks.
TEST_F(TcpLineTest, LargeOutputToAUtf8CallerArrivesWholeAndInOrder) {
  line.SetCharsetChoice(CharsetChoice::Utf8);
  Client c(port);
  ReadUntil(c, kOffers.size());
  Answer(c);
  const std::string data = EveryByteValue();
  std::string wire;
  LineEncode(LineCharset::Utf8, reinterpret_cast<const uint8_t*>(data.data()), data.size(), wire);
  std::string got = SendLarge(c, data, wire.size());
  EXPECT_EQ(got.size(), wire.size());
  EXPECT_TRUE(got == wire);
}

// The port's bytes, the modem's own writes (a door's) and the telnet
// encoding's doubled IAC reach the caller in the order they were made.
TEST_F(TcpLineTest, PortAndDoorBytesKeepTheirOrder) {
  Client c(port);
  ReadUntil(c, kOffers.size());
  Answer(c);
  rig->Send("abc");
  rig->modem.DoorTake();
  rig->Send("lost");  // the port has no say while a door has the line
  const std::string door = "XY\xffZ";
  rig->modem.DoorWrite(reinterpret_cast<const uint8_t*>(door.data()), door.size());
  rig->modem.DoorRelease();
  rig->Send("d\xff" "ef");
  EXPECT_EQ(ReadUntil(c, 13), "abcXY\xff\xffZd\xff\xff" "ef");
}

// A caller who stops reading: CTS drops once the line has backed up, and
// no byte sent before is lost.
TEST_F(TcpLineTest, CtsDropsAtTheBackedUpMark) {
  Client c(port);
  ReadUntil(c, kOffers.size());
  Answer(c);
  const std::string chunk(4096, 'x');
  size_t sent = 0;
  while (rig->dte.cts && sent < (64u << 20)) {
    rig->Send(chunk);
    sent += chunk.size();
    if (sent % (1u << 20) == 0) rig->RunMs(1);
  }
  ASSERT_FALSE(rig->dte.cts) << sent << " bytes sent";
  size_t got = 0;
  for (int i = 0; i < 2000 && got < sent; ++i) got += RunAndRead(c, 10).size();
  EXPECT_EQ(got, sent);
}

std::string Sb(char option, const std::string& body) { return std::string{IAC, SB, option} + body + std::string{IAC, SE}; }

// A UTF-8 terminal, known by its type or by CHARSET, gets the board's PC
// bytes as UTF-8 and types UTF-8 that reaches the board as PC bytes.
TEST_F(TcpLineTest, Utf8TerminalGetsGlyphsAndTypesInUtf8) {
  struct Dialogue {
    const char* name;
    std::string opening;  // the client's first answers
    std::string question;  // what we ask then
    std::string answer;
    std::string type;
  } cases[] = {
      {"terminal type", std::string{IAC, WILL, 24, IAC, DONT, 42}, Sb(24, "\x01"),
       Sb(24, std::string("\0XTERM-256COLOR", 15)), "xterm-256color"},
      {"CHARSET", std::string{IAC, WONT, 24, IAC, DO, 42}, Sb(42, "\x01;UTF-8;IBM437;CP437"), Sb(42, "\x02UTF-8"),
       ""},
  };
  for (const Dialogue& d : cases) {
    Client c(port);
    EXPECT_EQ(ReadUntil(c, kOffers.size()), kOffers) << d.name;
    c.Send(d.opening);
    EXPECT_EQ(ReadUntil(c, d.question.size()), d.question) << d.name;
    EXPECT_FALSE(rig->dte.ri) << d.name;  // no ring before the character set is settled
    c.Send(d.answer);
    Answer(c, false);
    PhoneCaller who = line.Caller();
    EXPECT_EQ(who.line, "telnet");
    EXPECT_EQ(who.peer.rfind("127.0.0.1 port ", 0), 0u) << who.peer;
    EXPECT_EQ(who.terminalType, d.type) << d.name;
    EXPECT_EQ(who.charset, "UTF-8") << d.name;
    rig->Send("\x1b[1m\xc9\xcd\xbb\xfe\xff\x0a\r");
    EXPECT_EQ(ReadUntil(c, 20), "\x1b[1m╔═╗■\u00a0\x0a\r") << d.name;
    c.Send("ñ═\x7f\xe2\x95");
    rig->RunMs(20);
    c.Send("\x90€x");
    RunAndRead(c, 100);
    EXPECT_EQ(rig->dte.Take(), "\xa4\xcd\x08\xcdx") << d.name;
    rig->SetDtr(false);
    RunAndRead(c, 100);
    rig->SetDtr(true);
    rig->Send("ATZ\r");
    rig->RunMs(1000);
    rig->dte.Take();
  }
}

// A terminal of the PC character set, a client that says nothing, and the
// SysOp's setting over both.
TEST_F(TcpLineTest, PcTerminalsAndSilentClientsGetThePcBytes) {
  struct Case {
    const char* name;
    CharsetChoice choice;
    std::string answers;  // none: the client is silent
    const char* charset;
  } cases[] = {
      {"ansi-bbs", CharsetChoice::Auto, std::string{IAC, WILL, 24, IAC, DONT, 42} + Sb(24, std::string("\0ansi-bbs", 9)),
       "CP437"},
      {"silent", CharsetChoice::Auto, "", "CP437"},
      {"silent, --charset=utf8", CharsetChoice::Utf8, "", "UTF-8"},
      {"xterm, --charset=cp437", CharsetChoice::Cp437,
       std::string{IAC, WILL, 24, IAC, DONT, 42} + Sb(24, std::string("\0xterm", 6)), "CP437"},
  };
  for (const Case& k : cases) {
    line.SetCharsetChoice(k.choice);
    Client c(port);
    int64_t start = PcNowUs();
    ReadUntil(c, kOffers.size());
    c.Send(k.answers);
    while (!rig->dte.ri && PcNowUs() - start < 3000000) RunAndRead(c, 10);
    ASSERT_TRUE(rig->dte.ri) << k.name;
    if (k.answers.empty()) {
      // Silence is waited out for about a second, and never two.
      EXPECT_GE(PcNowUs() - start, 990000) << k.name;
      EXPECT_LE(PcNowUs() - start, 1100000) << k.name;
    } else {
      EXPECT_LE(PcNowUs() - start, 100000) << k.name;
    }
    EXPECT_EQ(line.Caller().charset, k.charset) << k.name;
    EXPECT_EQ(line.Caller().charsetForced, k.choice != CharsetChoice::Auto) << k.name;
    rig->Send("ATA\r");
    RunAndRead(c, 2000);
    ASSERT_TRUE(rig->dte.dcd);
    rig->dte.Take();
    rig->Send("\xc9\xcd");
    std::string want = std::string(k.charset) == "UTF-8" ? "╔═" : "\xc9\xcd";
    EXPECT_EQ(ReadUntil(c, want.size()), want) << k.name;
    c.Send("\x82\x7f");
    RunAndRead(c, 50);
    // UTF-8 drops the lone 82h; both make DEL the PC's backspace.
    EXPECT_EQ(rig->dte.Take(), std::string(k.charset) == "UTF-8" ? "\x08" : "\x82\x08") << k.name;
    rig->SetDtr(false);
    RunAndRead(c, 100);
    rig->SetDtr(true);
  }
}

// Subnegotiations that are too long, never end or come by the thousand do
// not hold up the call, and a second caller still hears the line is busy.
TEST_F(TcpLineTest, HostileAnswersNeverHoldTheCallOrOthers) {
  Client c(port);
  int64_t start = PcNowUs();
  std::string flood = std::string{IAC, WILL, 24, IAC, WILL, 42};
  for (int i = 0; i < 2000; ++i) flood += Sb(24, std::string(1, '\0') + std::string(100, 'x'));
  for (int i = 0; i < 2000; ++i) flood += Sb(42, "\x01;UTF-8");
  flood += std::string{IAC, SB, 24, 0} + std::string(20000, 'y');  // never ended
  size_t sent = 0;
  std::string replies;
  while (sent < flood.size() && PcNowUs() - start < 2000000) {
    sent += c.TrySend(flood.substr(sent));
    replies += RunAndRead(c, 10);
  }
  EXPECT_EQ(sent, flood.size());
  while (!rig->dte.ri && PcNowUs() - start < 3000000) replies += RunAndRead(c, 10);
  EXPECT_TRUE(rig->dte.ri);
  EXPECT_LE(PcNowUs() - start, 2000000);
  // The first REQUEST had its answer, the rest none; the long types were
  // not believed, so the one question stays unanswered.
  EXPECT_EQ(line.Caller().charset, "UTF-8");
  EXPECT_EQ(line.Caller().terminalType, "");
  const std::string accepted = Sb(42, "\x02UTF-8");
  size_t at = replies.find(accepted);
  EXPECT_NE(at, std::string::npos);
  EXPECT_EQ(replies.find(accepted, at + 1), std::string::npos);
  Client second(port);
  EXPECT_EQ(ReadUntil(second, kBusy.size(), 200), kBusy);
}

// Nobody answers (the SysOp is logged on locally): after a minute the
// caller is told so and the connection closed, and the line is free.
TEST_F(TcpLineTest, CallerNobodyAnswersHearsSoAndIsLetGo) {
  Client c(port);
  ReadUntil(c, kOffers.size());
  c.Send(kRefusals);
  std::string heard = RunAndRead(c, 59000);
  EXPECT_EQ(heard, "");  // rings on and on, and hears nothing
  EXPECT_FALSE(c.Eof());
  for (int i = 0; i < 300 && !c.Eof(); ++i) heard += RunAndRead(c, 10);
  EXPECT_EQ(heard, "No answer. Please call again later.\r\n");
  EXPECT_TRUE(c.Eof());
  Client next(port);
  EXPECT_EQ(ReadUntil(next, kOffers.size()), kOffers);
  Answer(next);
}

// A caller who sends faster than the line takes: at most 64 KiB wait, the
// rest stays in TCP, and the board's output to him still flows.
TEST_F(TcpLineTest, FloodWaitsAtMostItsBoundAndOutputFlows) {
  Client c(port);
  ReadUntil(c, kOffers.size());
  Answer(c);
  rig->Send("\x13");  // the board holds the flow
  const std::string chunk(65536, 'f');
  size_t sent = 0;
  for (int i = 0; i < 300; ++i) {
    sent += c.TrySend(chunk);
    rig->RunMs(10);
  }
  EXPECT_GT(sent, 2 * kPhoneLineMaxWaiting);
  EXPECT_EQ(line.Readable(), kPhoneLineMaxWaiting);
  rig->Send("still served");
  EXPECT_EQ(ReadUntil(c, 12, 200), "still served");
}

// A whole message pasted into the editor at once (88 lines of 78
// characters) fits what the line holds for the board: it arrives whole.
std::string PastedMessage() {
  std::string paste;
  for (int line = 0; line < 88; ++line) {
    for (int i = 0; i < 78; ++i) paste += char('A' + (line + i) % 26);
    paste += '\r';
  }
  return paste;
}

TEST_F(TcpLineTest, PastedMessageArrivesWhole) {
  Client c(port);
  ReadUntil(c, kOffers.size());
  Answer(c);
  const std::string paste = PastedMessage();
  c.Send(paste);
  rig->RunMs(int64_t(paste.size()) * 10000 / 2400 + 1000);  // at the line's rate
  EXPECT_TRUE(rig->dte.log == paste) << rig->dte.log.size() << " of " << paste.size();
}

// The raw line: no negotiation, he rings at once, every byte passes as it
// is both ways (FFh too), in the PC's character set unless the SysOp says
// UTF-8.
TEST(RawLine, SendsNoNegotiationAndPassesEveryByte) {
  for (CharsetChoice choice : {CharsetChoice::Auto, CharsetChoice::Utf8}) {
    PcUseVirtualClock(0);
    TcpLine line(TcpLine::Protocol::Raw);
    std::string error;
    ASSERT_TRUE(line.Listen("127.0.0.1:0", error)) << error;
    line.SetCharsetChoice(choice);
    ModemRig rig(&line, &line);
    rig.BoardSetUp();
    Client c(line.LocalPort());
    rig.RunMs(50);
    EXPECT_TRUE(rig.dte.ri);
    EXPECT_EQ(line.Caller().line, "raw");
    EXPECT_EQ(line.Caller().charset, choice == CharsetChoice::Utf8 ? "UTF-8" : "CP437");
    rig.Send("ATA\r");
    rig.RunMs(2000);
    ASSERT_TRUE(rig.dte.dcd);
    EXPECT_EQ(c.Read(), "");  // not one byte of negotiation
    rig.dte.Take();
    rig.Send("\xff\xc9z");
    rig.RunMs(20);
    EXPECT_EQ(c.Read(), choice == CharsetChoice::Utf8 ? "\u00a0╔z" : "\xff\xc9z");
    c.Send(choice == CharsetChoice::Utf8 ? "╗\xff" : "\xff\xfb\x01x");
    rig.RunMs(50);
    EXPECT_EQ(rig.dte.Take(), choice == CharsetChoice::Utf8 ? "\xbb" : "\xff\xfb\x01x");
  }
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
  LineOptions lines;
  lines.listen = "127.0.0.1:0";
  std::string error;
  ASSERT_TRUE(ModemStart(lines, ModemOptions{}, &com1, &com2, error)) << error;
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
  LineOptions lines;
  lines.listen = "127.0.0.1:0";
  ModemOptions options;
  options.com = 1;
  std::string error;
  ASSERT_TRUE(ModemStart(lines, options, &com1, &com2, error)) << error;
  RaiseDtr(0x2F8);
  RaiseDtr(0x3F8);
  PcRunUntil(PcNowUs() + 1000, false);
  EXPECT_EQ(Msr(0x3F8) & 0x30, 0x30);
  EXPECT_EQ(Msr(0x2F8) & 0xF0, 0);
  EXPECT_EQ(Command(0x3F8, "ATE0V0\r"), "ATE0V0\r0\r");
  options.com = 2;
  EXPECT_FALSE(ModemStart(lines, options, &com1, nullptr, error));
  EXPECT_NE(error.find("COM2"), std::string::npos);
}

}  // namespace
