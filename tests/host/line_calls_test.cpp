// Every kind of line through one table of call behaviours: ring and
// connect, busy, hang-up by the caller and by the board, the idle limit,
// and output back-pressure. A kind of line joins the table with a Dialer:
// its client's side of a call (how he dials, what he hears, how he hangs
// up), on the virtual clock with a real socket.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/ssh_line.h"
#include "host/tcp_line.h"
#include "host/web_line.h"
#include "host/ws_frame.h"
#include "support/loopback_client.h"
#include "support/modem_rig.h"
#include "support/ssh_client.h"
#include "support/temp_dir.h"

namespace {

const std::string kBusy = "The line is busy. Please call again later.";

// One caller's client.
class Dialed {
 public:
  virtual ~Dialed() = default;
  virtual void Type(const std::string& keys) = 0;
  // The board's bytes for him (his protocol taken off), all so far.
  virtual const std::string& Heard() = 0;
  // The board has closed his connection (what came before it heard).
  bool Closed() {
    Heard();
    return Ended();
  }
  virtual void HangUp() = 0;

 protected:
  virtual bool Ended() = 0;
};

// A kind of line: the line itself and how its callers dial.
class Dialer {
 public:
  virtual ~Dialer() = default;
  virtual LineSource& Line() = 0;
  virtual std::unique_ptr<Dialed> Dial() = 0;
};

// A caller on a socket: what arrives goes through his protocol's Take
// into what he heard.
class SocketDialed : public Dialed {
 public:
  explicit SocketDialed(int port) : c_(port) {}
  const std::string& Heard() override {
    Take(c_.Read());
    return heard_;
  }
  void HangUp() override { c_.Close(); }

 protected:
  bool Ended() override { return c_.Eof(); }
  virtual void Take(const std::string& got) = 0;
  LoopbackClient c_;
  std::string heard_;
};

// Telnet and raw callers: a telnet caller refuses the offers and keeps what
// comes after them.
class TcpDialed : public SocketDialed {
 public:
  TcpDialed(int port, bool telnet) : SocketDialed(port), telnet_(telnet) {
    if (telnet_) c_.Send(std::string{'\xff', '\xfc', 24, '\xff', '\xfe', 42});
  }
  void Type(const std::string& keys) override { c_.Send(keys); }

 private:
  void Take(const std::string& got) override {
    for (char ch : got) {
      // The opening's offers and answers are all IAC commands of three bytes.
      if (telnet_ && (iacLeft_ > 0 || ch == '\xff')) {
        iacLeft_ = ch == '\xff' && iacLeft_ == 0 ? 2 : iacLeft_ - 1;
        continue;
      }
      heard_ += ch;
    }
  }
  bool telnet_;
  int iacLeft_ = 0;
};

class TcpDialer : public Dialer {
 public:
  explicit TcpDialer(TcpLine::Protocol p) : line_(p) {
    std::string error;
    EXPECT_TRUE(line_.Listen("127.0.0.1:0", error)) << error;
  }
  LineSource& Line() override { return line_; }
  std::unique_ptr<Dialed> Dial() override {
    return std::make_unique<TcpDialed>(line_.LocalPort(), line_.Kind() == "telnet");
  }

 private:
  TcpLine line_;
};

// A web caller: the page's WebSocket; binary payloads and texts alike are
// what he hears.
class WebDialed : public SocketDialed {
 public:
  explicit WebDialed(int port) : SocketDialed(port) {
    c_.Send(wsclient::UpgradeRequest(port, "http://127.0.0.1:" + std::to_string(port)));
  }
  void Type(const std::string& keys) override { c_.Send(wsclient::MaskedFrame(ws::kBinary, keys)); }

 private:
  void Take(const std::string& got) override {
    raw_ += got;
    if (head_.empty() && !wsclient::TakeHead(raw_, head_)) return;
    for (const auto& f : wsclient::TakeFrames(raw_))
      if (f.opcode == ws::kBinary || f.opcode == ws::kText) heard_ += f.payload;
  }
  std::string raw_, head_;
};

class WebDialer : public Dialer {
 public:
  WebDialer() {
    std::string error;
    EXPECT_TRUE(line_.Listen("127.0.0.1:0", WebOrigins(), error)) << error;
  }
  LineSource& Line() override { return line_; }
  std::unique_ptr<Dialed> Dial() override { return std::make_unique<WebDialed>(line_.LocalPort()); }

 private:
  WebLine line_;
};

// An SSH caller: the handshake up to his shell runs the machine between its
// steps (a millisecond at a time), as the board answers on this thread.
class SshDialed : public Dialed {
 public:
  explicit SshDialed(int port) {
    EXPECT_TRUE(c_.Connect(port, "ansi-bbs", 10, [] { PcRunUntil(PcNowUs() + 1000, false); }));
  }
  void Type(const std::string& keys) override { c_.Write(keys); }
  const std::string& Heard() override {
    c_.Read(heard_);
    return heard_;
  }
  void HangUp() override { c_.Close(); }

 private:
  bool Ended() override { return c_.Ended(); }
  SshClient c_;
  std::string heard_;
};

class SshDialer : public Dialer {
 public:
  SshDialer() {
    std::string error;
    EXPECT_TRUE(line_.Start("127.0.0.1:0", dir_.Path() + "/" + kSshHostKeyFile, error)) << error;
  }
  LineSource& Line() override { return line_; }
  std::unique_ptr<Dialed> Dial() override { return std::make_unique<SshDialed>(line_.LocalPort()); }

 private:
  TempDir dir_;  // the host key's
  SshLine line_;
};

struct Kind {
  const char* name;
  std::function<std::unique_ptr<Dialer>()> make;
  friend void PrintTo(const Kind& k, std::ostream* os) { *os << k.name; }
};

class LineCalls : public ::testing::TestWithParam<Kind> {
 public:
  void Start(ModemOptions options = {}) {
    PcUseVirtualClock(0);
    dialer = GetParam().make();
    rig = std::make_unique<ModemRig>(&dialer->Line(), &dialer->Line(), options);
    rig->BoardSetUp();
  }
  void TearDown() override {
    rig.reset();
    dialer.reset();
  }
  bool RunUntil(const std::function<bool()>& done, int ms) {
    for (int t = 0; t <= ms; t += 10) {
      if (done()) return true;
      rig->RunMs(10);
    }
    return false;
  }
  // Dials and is answered, until carrier.
  std::unique_ptr<Dialed> Connect() {
    auto d = dialer->Dial();
    EXPECT_TRUE(RunUntil([&] { return rig->dte.ri; }, 3000));
    rig->Send("ATA\r");
    EXPECT_TRUE(RunUntil([&] { return rig->dte.dcd; }, 3000));
    rig->dte.Take();
    rig->dte.log.clear();
    return d;
  }
  std::unique_ptr<Dialer> dialer;
  std::unique_ptr<ModemRig> rig;
};

// What each behaviour does and checks, on a line of its own.
struct Behaviour {
  const char* name;
  ModemOptions options;
  std::function<void(LineCalls&)> run;
};

ModemOptions IdleLimit(int minutes) {
  ModemOptions o;
  o.idleLimitMin = minutes;
  return o;
}

const std::vector<Behaviour>& Behaviours();

TEST_P(LineCalls, EachCallBehaviour) {
  for (const Behaviour& b : Behaviours()) {
    SCOPED_TRACE(b.name);
    Start(b.options);
    b.run(*this);
    TearDown();
  }
}

const std::vector<Behaviour>& Behaviours() {
  static const std::vector<Behaviour> table = {
      {"rings, connects and carries bytes both ways", {},
       [](LineCalls& t) {
         auto d = t.Connect();
         EXPECT_TRUE(t.dialer->Line().CallerPresent());
         d->Type("abc\r");
         EXPECT_TRUE(t.RunUntil([&] { return t.rig->dte.got.size() >= 4; }, 1000));
         EXPECT_EQ(t.rig->dte.Take(), "abc\r");
         t.rig->Send("hello");
         EXPECT_TRUE(t.RunUntil([&] { return d->Heard().find("hello") != std::string::npos; }, 1000)) << d->Heard();
       }},
      {"a second caller hears busy, the call goes on", {},
       [](LineCalls& t) {
         auto d = t.Connect();
         auto second = t.dialer->Dial();
         EXPECT_TRUE(t.RunUntil([&] { return second->Closed(); }, 6000));
         EXPECT_NE(second->Heard().find(kBusy), std::string::npos) << second->Heard();
         EXPECT_TRUE(t.rig->dte.dcd);
         d->Type("x");
         EXPECT_TRUE(t.RunUntil([&] { return t.rig->dte.got == "x"; }, 1000));
       }},
      {"the caller hangs up: carrier drops within a second, the line is free", {},
       [](LineCalls& t) {
         auto d = t.Connect();
         d->HangUp();
         const int64_t gone = PcNowUs();
         EXPECT_TRUE(t.RunUntil([&] { return !t.rig->dte.dcd; }, 3000));
         EXPECT_LE(PcNowUs() - gone, 1000000);
         EXPECT_FALSE(t.dialer->Line().LineTaken());
         auto next = t.dialer->Dial();
         EXPECT_TRUE(t.RunUntil([&] { return t.rig->dte.ri; }, 3000));
       }},
      {"the board hangs up: his last output, then the end", {},
       [](LineCalls& t) {
         auto d = t.Connect();
         t.rig->Send("Goodbye!");
         t.rig->SetDtr(false);
         EXPECT_TRUE(t.RunUntil([&] { return d->Closed(); }, 3000));
         EXPECT_NE(d->Heard().find("Goodbye!"), std::string::npos) << d->Heard();
         EXPECT_FALSE(t.rig->dte.dcd);
         EXPECT_FALSE(t.dialer->Line().LineTaken());
       }},
      {"the idle limit ends a silent call", IdleLimit(1),
       [](LineCalls& t) {
         auto d = t.Connect();
         t.rig->RunMs(59000);
         EXPECT_TRUE(t.rig->dte.dcd);
         EXPECT_TRUE(t.RunUntil([&] { return d->Closed(); }, 3000));
         EXPECT_FALSE(t.rig->dte.dcd);
         EXPECT_FALSE(t.dialer->Line().LineTaken());
       }},
      {"a caller who reads nothing backs the output up, and loses none of it", {},
       [](LineCalls& t) {
         auto d = t.Connect();
         const std::string chunk(4096, 'x');
         size_t sent = 0;
         while (t.rig->dte.cts && sent < (64u << 20)) {
           t.rig->Send(chunk);
           sent += chunk.size();
           if (sent % (1u << 20) == 0) t.rig->RunMs(1);
         }
         EXPECT_FALSE(t.rig->dte.cts) << sent;
         EXPECT_TRUE(t.dialer->Line().WriteBackedUp());
         EXPECT_TRUE(t.RunUntil([&] { return d->Heard().size() >= sent; }, 20000));
         EXPECT_EQ(d->Heard().find_first_not_of('x', d->Heard().size() - sent), std::string::npos);
       }},
  };
  return table;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LineCalls,
    ::testing::Values(Kind{"telnet", [] { return std::make_unique<TcpDialer>(TcpLine::Protocol::Telnet); }},
                      Kind{"raw", [] { return std::make_unique<TcpDialer>(TcpLine::Protocol::Raw); }},
                      Kind{"web", [] { return std::unique_ptr<Dialer>(std::make_unique<WebDialer>()); }},
                      Kind{"ssh", [] { return std::unique_ptr<Dialer>(std::make_unique<SshDialer>()); }}),
    [](const ::testing::TestParamInfo<Kind>& info) { return std::string(info.param.name); });

}  // namespace
