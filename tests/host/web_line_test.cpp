// The web line with real WebSocket clients on 127.0.0.1, beside the telnet
// line on one line switch, under the modem, on the virtual clock.
#include "host/web_line.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/tcp_line.h"
#include "host/ws_frame.h"
#include "modem/line_switch.h"
#include "support/loopback_client.h"
#include "support/modem_rig.h"

namespace {

const std::string kBusy = "The line is busy. Please call again later.\r\n";

// A browser's side of a call: the socket, the server's frames so far.
struct Browser {
  explicit Browser(int port) : socket(port) {}
  LoopbackClient socket;
  std::string head;
  std::string rest;
  std::vector<wsclient::ServerFrame> frames;
  // Takes what arrived into head and frames.
  void Take() {
    rest += socket.Read();
    if (head.empty() && !wsclient::TakeHead(rest, head)) return;
    for (auto& f : wsclient::TakeFrames(rest)) frames.push_back(std::move(f));
  }
  // The payloads of the binary frames, and the texts, so far.
  std::string Bytes() const {
    std::string s;
    for (const auto& f : frames)
      if (f.opcode == ws::kBinary) s += f.payload;
    return s;
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> t;
    for (const auto& f : frames)
      if (f.opcode == ws::kText) t.push_back(f.payload);
    return t;
  }
  // The code of the server's close frame, 0 before there is one.
  int CloseCode() const {
    for (const auto& f : frames)
      if (f.opcode == ws::kClose && f.payload.size() == 2) return uint8_t(f.payload[0]) << 8 | uint8_t(f.payload[1]);
    return 0;
  }
};

class WebLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PcUseVirtualClock(0);
    std::string error;
    ASSERT_TRUE(web.Listen("127.0.0.1:0", WebOrigins(), error)) << error;
    ASSERT_TRUE(tcp.Listen("127.0.0.1:0", error)) << error;
    PcAddDevice(&tcp);
    rig = std::make_unique<ModemRig>(&line, &web);
    rig->BoardSetUp();
  }
  void TearDown() override {
    rig.reset();
    PcRemoveDevice(&tcp);
  }
  // Runs the machine until done() (or for ms at most), taking the
  // browsers' frames meanwhile.
  bool RunUntil(const std::function<bool()>& done, int ms = 5000, std::vector<Browser*> browsers = {}) {
    for (int t = 0; t <= ms; t += 10) {
      for (Browser* b : browsers) b->Take();
      if (done()) return true;
      rig->RunMs(10);
    }
    return false;
  }
  // A browser that opens the page's WebSocket.
  std::unique_ptr<Browser> Dial() {
    auto b = std::make_unique<Browser>(web.LocalPort());
    b->socket.Send(wsclient::UpgradeRequest(web.LocalPort(), "http://127.0.0.1:" + std::to_string(web.LocalPort())));
    RunUntil([&] { return !b->head.empty(); }, 2000, {b.get()});
    return b;
  }
  // Answer the ringing call, until carrier.
  void Answer(Browser& b) {
    ASSERT_TRUE(RunUntil([&] { return rig->dte.ri; }, 6000, {&b}));
    rig->Send("ATA\r");
    ASSERT_TRUE(RunUntil([&] { return rig->dte.dcd; }, 3000, {&b}));
    RunUntil([&] { return b.Texts().size() >= 2; }, 1000, {&b});
    rig->dte.Take();
    rig->dte.log.clear();
  }
  void Key(Browser& b, const std::string& bytes) { b.socket.Send(wsclient::MaskedFrame(ws::kBinary, bytes)); }

  WebLine web;
  TcpLine tcp;
  LineSwitch line{{&tcp, &web}};
  std::unique_ptr<ModemRig> rig;
};

TEST_F(WebLineTest, CallRingsConnectsAndCarriesBytesBothWays) {
  auto b = Dial();
  EXPECT_EQ(b->head.rfind("HTTP/1.1 101 Switching Protocols\r\n", 0), 0u) << b->head;
  EXPECT_NE(b->head.find("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"), std::string::npos);
  Answer(*b);
  EXPECT_EQ(b->Texts(), (std::vector<std::string>{"ring", "connect 2400"}));
  EXPECT_EQ(line.Holder(), &web);

  // UTF-8 keys arrive as the PC's bytes, DEL as backspace; the frame comes
  // in two pieces, and a ping right behind it is answered.
  std::string keys = wsclient::MaskedFrame(ws::kBinary, "\xc3\xb1\x7f\r");
  b->socket.Send(keys.substr(0, 5));
  rig->RunMs(10);
  EXPECT_EQ(rig->dte.got, "");
  b->socket.Send(keys.substr(5) + wsclient::MaskedFrame(ws::kPing, "are you there"));
  ASSERT_TRUE(RunUntil([&] { return rig->dte.got.size() >= 3; }, 1000, {b.get()}));
  EXPECT_EQ(rig->dte.Take(), "\xa4\x08\r");
  RunUntil([&] { return b->frames.size() >= 3; }, 1000, {b.get()});
  ASSERT_GE(b->frames.size(), 3u);
  EXPECT_EQ(b->frames[2].opcode, ws::kPong);
  EXPECT_EQ(b->frames[2].payload, "are you there");

  // The board's PC characters come out as their glyphs.
  rig->Send("\xc9\xcd\xbb \x1b[1;33mHi\xfe");
  ASSERT_TRUE(RunUntil([&] { return b->Bytes().size() >= 21; }, 1000, {b.get()}));
  EXPECT_EQ(b->Bytes(), "\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97 \x1b[1;33mHi\xe2\x96\xa0");
}

// A message in fragments, with a ping between them, and a text message:
// both are the caller's UTF-8 keys.
TEST_F(WebLineTest, FragmentedAndTextMessagesAreHisKeys) {
  auto b = Dial();
  Answer(*b);
  b->socket.Send(wsclient::MaskedFrame(ws::kBinary, "ab\xe2\x95", nullptr, false) + wsclient::MaskedFrame(ws::kPing, "p") +
                 wsclient::MaskedFrame(ws::kContinuation, "\x90", nullptr, false) +
                 wsclient::MaskedFrame(ws::kContinuation, "c\r") + wsclient::MaskedFrame(ws::kText, "\xe2\x95\x97x\r"));
  ASSERT_TRUE(RunUntil([&] { return rig->dte.got.size() >= 8; }, 1000, {b.get()}));
  EXPECT_EQ(rig->dte.Take(), "ab\xcd" "c\r\xbbx\r");
  EXPECT_TRUE(rig->dte.dcd);
  RunUntil([&] { return b->frames.size() >= 3; }, 1000, {b.get()});
  ASSERT_GE(b->frames.size(), 3u);
  EXPECT_EQ(b->frames[2].opcode, ws::kPong);
}

// A page whose name an attacker points at the board sends that name as
// Host and Origin alike: refused. The board's own address is taken.
TEST_F(WebLineTest, ARebindingOriginIsRefused) {
  const std::string port = std::to_string(web.LocalPort());
  for (const char* host : {"rebind.evil.example", "127.0.0.1"}) {
    LoopbackClient c(web.LocalPort());
    std::string request = wsclient::UpgradeRequest(web.LocalPort(), std::string("http://") + host + ":" + port);
    request.replace(request.find("127.0.0.1"), 9, host);
    c.Send(request);
    std::string got;
    RunUntil([&] {
      got += c.Read();
      return got.find("\r\n\r\n") != std::string::npos;
    }, 1000);
    const bool own = std::string(host) == "127.0.0.1";
    EXPECT_EQ(got.rfind(own ? "HTTP/1.1 101 " : "HTTP/1.1 403 ", 0), 0u) << host << ": " << got;
    EXPECT_EQ(rig->dte.ri || line.Holder() != nullptr, own) << host;
    c.Close();
    RunUntil([&] { return line.Holder() == nullptr && !rig->dte.ri; }, 7000);
  }
}

// Half a megabyte of every PC byte, sent in the port's bursts, comes out
// whole, in order and as its glyphs, across the frames and the send
// window's edges.
TEST_F(WebLineTest, LargeOutputArrivesWholeAsGlyphs) {
  auto b = Dial();
  Answer(*b);
  std::string data;
  for (int i = 0; data.size() < (1u << 19); ++i) {
    const char ch = char(i * 13 + i / 256);
    if (ch != '\x11' && ch != '\x13') data += ch;  // XON and XOFF are the port's flow control
  }
  std::string glyphs;
  LineEncode(LineCharset::Utf8, reinterpret_cast<const uint8_t*>(data.data()), data.size(), glyphs);
  for (size_t off = 0; off < data.size(); off += 4096) {
    rig->Send(data.substr(off, 4096));
    b->Take();
  }
  ASSERT_TRUE(RunUntil([&] { return b->Bytes().size() >= glyphs.size(); }, 5000, {b.get()}));
  EXPECT_TRUE(b->Bytes() == glyphs);
}

TEST_F(WebLineTest, DtrDropSendsTheLastOutputThenClosesTheSocket) {
  auto b = Dial();
  Answer(*b);
  std::string text;
  for (int i = 0; i < 40000; ++i) text += char('a' + i % 26);
  rig->Send(text);
  rig->Send("\x0a\rGoodbye!");
  rig->SetDtr(false);
  ASSERT_TRUE(RunUntil([&] { return b->socket.Eof(); }, 3000, {b.get()}));
  EXPECT_EQ(b->Bytes(), text + "\x0a\rGoodbye!");
  EXPECT_EQ(b->frames.back().opcode, ws::kClose);
  EXPECT_EQ(b->CloseCode(), ws::kCloseNormal);
  EXPECT_FALSE(rig->dte.dcd);
  EXPECT_EQ(line.Holder(), nullptr);
}

TEST_F(WebLineTest, TheBrowserGoingAwayDropsCarrier) {
  // A closed tab sends a close frame; a killed browser just goes.
  for (bool closeFrame : {true, false}) {
    auto b = Dial();
    Answer(*b);
    Key(*b, "bye\r");
    RunUntil([&] { return rig->dte.got.size() >= 4; }, 1000, {b.get()});
    if (closeFrame) {
      b->socket.Send(wsclient::MaskedFrame(ws::kClose, std::string("\x03\xe9", 2)));
    } else {
      b->socket.Close();
    }
    ASSERT_TRUE(RunUntil([&] { return !rig->dte.dcd; }, 3000, {b.get()})) << closeFrame;
    EXPECT_EQ(rig->dte.log, "bye\r<dcd>3\r") << closeFrame;
    if (closeFrame) {
      RunUntil([&] { return b->socket.Eof(); }, 3000, {b.get()});
      EXPECT_EQ(b->CloseCode(), 1001);  // his own code back
      EXPECT_TRUE(b->socket.Eof());
    }
    EXPECT_EQ(line.Holder(), nullptr);
    rig->dte.log.clear();
  }
}

// A caller who hangs up with his keys still on their way to the board: one
// message of 64 KiB, then a close frame or just the connection closed.
// Carrier drops within a second, his keys go with him, and the next caller
// rings.
TEST_F(WebLineTest, HangUpDropsCarrierAtOnceWhateverHeSent) {
  for (bool closeFrame : {true, false}) {
    auto b = Dial();
    Answer(*b);
    b->socket.Send(wsclient::MaskedFrame(ws::kBinary, std::string(65536, 'k')));
    rig->RunMs(500);
    if (closeFrame) {
      b->socket.Send(wsclient::MaskedFrame(ws::kClose, std::string("\x03\xe8", 2)));
    } else {
      b->socket.Close();
    }
    const int64_t gone = PcNowUs();
    RunUntil([&] { return !rig->dte.dcd; }, 3000, {b.get()});
    EXPECT_LE(PcNowUs() - gone, 1000000) << closeFrame;
    EXPECT_LT(rig->dte.log.size(), 1000u) << closeFrame;
    EXPECT_EQ(line.Holder(), nullptr) << closeFrame;
    auto next = Dial();
    EXPECT_TRUE(RunUntil([&] { return rig->dte.ri; }, 1000, {next.get()})) << closeFrame;
    next->socket.Close();
    RunUntil([&] { return !rig->dte.ri; }, 7000);
    rig->dte.log.clear();
  }
}

// A whole message pasted into the page at once (88 lines of 78
// characters, one WebSocket message) arrives whole.
TEST_F(WebLineTest, PastedMessageArrivesWhole) {
  auto b = Dial();
  Answer(*b);
  std::string paste;
  for (int line = 0; line < 88; ++line) paste += std::string(78, char('A' + line % 26)) + "\r";
  Key(*b, paste);
  rig->RunMs(int64_t(paste.size()) * 10000 / 2400 + 1000);
  EXPECT_TRUE(rig->dte.log == paste) << rig->dte.log.size() << " of " << paste.size();
}

TEST_F(WebLineTest, OneCallAtATimeAcrossBothListeners) {
  auto call = Dial();
  ASSERT_TRUE(RunUntil([&] { return rig->dte.ri; }, 1000, {call.get()}));
  // While it rings and while it is up, other callers hear the line is busy.
  for (int round = 0; round < 2; ++round) {
    if (round == 1) Answer(*call);
    auto second = Dial();
    ASSERT_TRUE(RunUntil([&] { return second->socket.Eof(); }, 3000, {second.get()}));
    EXPECT_EQ(second->Texts(), std::vector<std::string>{"busy"});
    EXPECT_EQ(second->Bytes(), kBusy);
    EXPECT_EQ(second->CloseCode(), ws::kCloseNormal);
    LoopbackClient telnet(tcp.LocalPort());
    std::string heard;
    RunUntil([&] {
      heard += telnet.Read();
      return telnet.Eof();
    });
    EXPECT_EQ(heard, kBusy);
  }
  // The call went on undisturbed.
  Key(*call, "still here\r");
  rig->Send("yes");
  ASSERT_TRUE(RunUntil([&] { return call->Bytes().size() >= 3 && rig->dte.got.size() >= 11; }, 1000, {call.get()}));
  EXPECT_EQ(rig->dte.Take(), "still here\r");
  EXPECT_EQ(call->Bytes(), "yes");
  EXPECT_EQ(rig->dte.log, "still here\r");

  // After the hang-up the telnet caller gets the line, and the browser is
  // the one told it is busy.
  rig->SetDtr(false);
  ASSERT_TRUE(RunUntil([&] { return call->socket.Eof(); }, 3000, {call.get()}));
  rig->SetDtr(true);
  LoopbackClient telnet(tcp.LocalPort());
  // Busy from his arrival on, while his terminal is still being asked
  // about, as well as once it rings.
  for (int round = 0; round < 2; ++round) {
    if (round == 0) {
      rig->RunMs(10);
    } else {
      ASSERT_TRUE(RunUntil([&] { return rig->dte.ri; }));
    }
    EXPECT_EQ(line.Holder(), round == 0 ? nullptr : &tcp);
    auto late = Dial();
    ASSERT_TRUE(RunUntil([&] { return late->socket.Eof(); }, 3000, {late.get()}));
    EXPECT_EQ(late->Texts(), std::vector<std::string>{"busy"});
  }
}

TEST_F(WebLineTest, AFrameItMayNotSendEndsTheCallAndFreesTheLine) {
  struct Case {
    const char* what;
    std::string frame;
    int code;
  };
  std::string unmasked = "\x82\x03" "abc";
  std::string huge = wsclient::MaskedFrame(ws::kBinary, std::string(70000, 'x')).substr(0, 14);
  const std::vector<Case> cases = {
      {"unmasked", unmasked, ws::kCloseProtocolError},
      {"over 64 KiB", huge, ws::kCloseTooBig},
      {"continuation of no message", wsclient::MaskedFrame(ws::kContinuation, "ab"), ws::kCloseProtocolError},
  };
  for (const Case& c : cases) {
    auto b = Dial();
    Answer(*b);
    b->socket.Send(c.frame);
    ASSERT_TRUE(RunUntil([&] { return !rig->dte.dcd && b->socket.Eof(); }, 6000, {b.get()})) << c.what;
    EXPECT_EQ(b->CloseCode(), c.code) << c.what;
    EXPECT_EQ(rig->dte.log, "<dcd>3\r") << c.what;
    EXPECT_EQ(line.Holder(), nullptr) << c.what;
    rig->dte.log.clear();
  }
}

TEST_F(WebLineTest, PingsFromACallerWhoReadsNothingPileUpNoFurther) {
  auto b = Dial();
  Answer(*b);
  // He sends far more pings than the answers the line keeps for him,
  // and reads nothing.
  std::string pings;
  for (int i = 0; i < 2000; ++i) pings += wsclient::MaskedFrame(ws::kPing, std::string(125, 'p'));
  size_t sent = 0;
  for (int i = 0; i < 2000 && sent < 50 * pings.size(); ++i) {
    sent += b->socket.TrySend(pings);
    rig->RunMs(1);
  }
  EXPECT_LT(web.CallerOutputWaiting(), 2 * 256 * 1024u + 65536);
  // The call itself is still up.
  EXPECT_TRUE(rig->dte.dcd);
}

TEST_F(WebLineTest, RequestsBeyondTheLimitsAreAnsweredAndClosed) {
  LoopbackClient big(web.LocalPort());
  big.Send("GET / HTTP/1.1\r\nX-Pad: " + std::string(9000, 'a'));
  LoopbackClient slow(web.LocalPort());
  slow.Send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n");
  std::string bigHeard, slowHeard;
  ASSERT_TRUE(RunUntil([&] {
    bigHeard += big.Read();
    return big.Eof();
  }));
  EXPECT_EQ(bigHeard.rfind("HTTP/1.1 431 ", 0), 0u) << bigHeard;
  // The slow one is let go when his ten seconds are up, not before.
  RunUntil([&] {
    slowHeard += slow.Read();
    return slow.Eof();
  }, 9800);
  EXPECT_FALSE(slow.Eof());
  EXPECT_EQ(slowHeard, "");
  ASSERT_TRUE(RunUntil([&] {
    slowHeard += slow.Read();
    return slow.Eof();
  }, 1000));
  EXPECT_EQ(slowHeard.rfind("HTTP/1.1 408 ", 0), 0u) << slowHeard;
  slow.Close();
  big.Close();
  EXPECT_TRUE(RunUntil([&] { return web.WaitingCount() == 0; }, 1000));
}

TEST_F(WebLineTest, TheFilesAreServedWhole) {
  LoopbackClient c(web.LocalPort());
  c.Send("GET /xterm.js HTTP/1.1\r\nHost: x\r\n\r\n");
  std::string got;
  ASSERT_TRUE(RunUntil([&] {
    got += c.Read();
    return c.Eof();
  }));
  std::string head;
  ASSERT_TRUE(wsclient::TakeHead(got, head));
  EXPECT_EQ(head.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  EXPECT_NE(head.find("Content-Length: " + std::to_string(got.size()) + "\r\n"), std::string::npos) << head;
  EXPECT_GT(got.size(), 100000u);
}

TEST_F(WebLineTest, ACrowdOfWaitingConnectionsLeavesTheCallAndTelnetAlone) {
  auto call = Dial();
  Answer(*call);
  std::vector<std::unique_ptr<LoopbackClient>> crowd;
  for (int i = 0; i < 300; ++i) {
    crowd.push_back(std::make_unique<LoopbackClient>(web.LocalPort()));
    crowd.back()->Send("GET / HTTP/1.1\r\n");  // and never more
    rig->RunMs(1);
  }
  rig->RunMs(50);
  EXPECT_EQ(web.WaitingCount(), WebLine::kMaxPerPeer);
  // The call goes on both ways, and the telnet line answers.
  Key(*call, "ping\r");
  rig->Send("pong");
  ASSERT_TRUE(RunUntil([&] { return call->Bytes() == "pong" && rig->dte.got == "ping\r"; }, 1000, {call.get()}));
  LoopbackClient telnet(tcp.LocalPort());
  std::string heard;
  ASSERT_TRUE(RunUntil([&] {
    heard += telnet.Read();
    return telnet.Eof();
  }, 1000));
  EXPECT_EQ(heard, kBusy);
  // Their ten seconds up, all are told so, and let go within the grace of a
  // closing connection.
  ASSERT_TRUE(RunUntil([&] { return web.WaitingCount() == 0; }, 16000, {call.get()}));
  EXPECT_TRUE(rig->dte.dcd);
}

// 300 idle connections, from one address or from many, each opened again as
// soon as it is closed: page loads and a call from the same address as the
// crowd still go through.
TEST_F(WebLineTest, PageLoadsAndACallGoThroughACrowdThatReopens) {
  for (bool oneAddress : {true, false}) {
    std::vector<std::string> from;
    for (int i = 0; i < 300; ++i) from.push_back(oneAddress ? "127.0.0.1" : "127.0.1." + std::to_string(1 + i / 2));
    std::vector<std::unique_ptr<LoopbackClient>> crowd(from.size());
    auto hold = [&] {
      for (size_t i = 0; i < crowd.size(); ++i) {
        if (crowd[i]) crowd[i]->Read();
        if (crowd[i] && !crowd[i]->Eof()) continue;
        crowd[i] = std::make_unique<LoopbackClient>(web.LocalPort(), from[i].c_str());
        crowd[i]->Send("GET / HTTP/1.1\r\n");
      }
    };
    for (int i = 0; i < 20; ++i) {
      hold();
      rig->RunMs(10);
    }
    EXPECT_LE(web.WaitingCount(), WebLine::kMaxWaiting) << oneAddress;
    int loaded = 0;
    for (int round = 0; round < 12; ++round) {
      LoopbackClient page(web.LocalPort());
      page.Send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
      std::string got;
      RunUntil([&] {
        hold();
        got += page.Read();
        return page.Eof();
      }, 2000);
      if (got.rfind("HTTP/1.1 200 OK\r\n", 0) == 0) ++loaded;
    }
    EXPECT_EQ(loaded, 12) << oneAddress;
    auto b = Dial();
    EXPECT_TRUE(RunUntil([&] {
      hold();
      return rig->dte.ri;
    }, 2000, {b.get()})) << oneAddress;
    b->socket.Close();
    crowd.clear();
    RunUntil([&] { return !rig->dte.ri && web.WaitingCount() == 0; }, 20000);
  }
}

}  // namespace
