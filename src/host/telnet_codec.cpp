// Telnet codec on libtelnet: negotiation and decoding by the library, the
// CR rules, the commands, the questions of the opening and the (hot) data
// encoding here.
#include "host/telnet_codec.h"

#include <libtelnet.h>

#include <cctype>
#include <cstring>

namespace {

constexpr uint8_t kTelnetCharset = 42;  // RFC 2066; libtelnet has no name for it
constexpr uint8_t kCharsetRequest = 1, kCharsetAccepted = 2, kCharsetRejected = 3;

// What we agree to: we echo and suppress go-ahead; binary both ways; the
// peer may suppress go-ahead too, and tell its terminal type; CHARSET both
// ways. Everything else is refused.
bool WeWill(uint8_t option) {
  return option == TELNET_TELOPT_ECHO || option == TELNET_TELOPT_SGA || option == TELNET_TELOPT_BINARY ||
         option == kTelnetCharset;
}
bool PeerMay(uint8_t option) {
  return option == TELNET_TELOPT_SGA || option == TELNET_TELOPT_BINARY || option == TELNET_TELOPT_TTYPE ||
         option == kTelnetCharset;
}

constexpr uint8_t kCr = 13, kLf = 10, kNul = 0, kIac = 255, kBackspace = 8;

// Longest answer believed, and the most terminal types asked for.
constexpr size_t kMaxAnswer = 64;
// Longest subnegotiation handed to the library (its buffer ends at 16 KiB);
// the rest of a longer one is skipped up to its IAC SE.
constexpr size_t kMaxSubnegotiation = 4096;
constexpr size_t kMaxTypes = 8;

// Our REQUEST: UTF-8 first; either PC name means the PC character set.
const char kCharsetOffer[] = "\x01;UTF-8;IBM437;CP437";
const char kAytAnswer[] = "\r\n[Yes]\r\n";

bool Printable(std::string_view s) {
  for (char c : s) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

TelnetCodec::AgreedCharset CharsetNamed(std::string_view name) {
  if (SameName(name, "UTF-8") || SameName(name, "UTF8")) return TelnetCodec::AgreedCharset::Utf8;
  if (SameName(name, "IBM437") || SameName(name, "CP437")) return TelnetCodec::AgreedCharset::Pc;
  return TelnetCodec::AgreedCharset::None;
}

}  // namespace

TelnetCodec::TelnetCodec(std::string& toPeer) : toPeer_(toPeer) {
  // The library parses; the option states are kept here (RFC 1143, without
  // the turning off that we never ask for), because the library tells
  // nothing of a peer refusing what we asked.
  telnet_ = telnet_init(nullptr, &TelnetCodec::OnEvent, TELNET_FLAG_PROXY, this);
}

TelnetCodec::~TelnetCodec() {
  if (telnet_) telnet_free(telnet_);
}

void TelnetCodec::Start() {
  Offer(TELNET_WILL, TELNET_TELOPT_ECHO);
  Offer(TELNET_WILL, TELNET_TELOPT_SGA);
  Offer(TELNET_DO, TELNET_TELOPT_SGA);
  Offer(TELNET_WILL, TELNET_TELOPT_BINARY);
  Offer(TELNET_DO, TELNET_TELOPT_BINARY);
  Offer(TELNET_DO, TELNET_TELOPT_TTYPE);
  Offer(TELNET_WILL, kTelnetCharset);
}

void TelnetCodec::Offer(uint8_t verb, uint8_t option) {
  (verb == TELNET_WILL ? us_ : him_)[option] = OptionState::Asked;
  telnet_negotiate(telnet_, verb, option);
}

// One WILL, WONT, DO or DONT from the peer. A request we made is answered
// without a reply; a new one is agreed or refused once; a change to what
// is already so is ignored, so two sides never loop.
void TelnetCodec::OnNegotiation(uint8_t verb, uint8_t option) {
  bool aboutPeer = verb == TELNET_WILL || verb == TELNET_WONT;
  bool yes = verb == TELNET_WILL || verb == TELNET_DO;
  OptionState& st = (aboutPeer ? him_ : us_)[option];
  const uint8_t agree = aboutPeer ? TELNET_DO : TELNET_WILL, refuse = aboutPeer ? TELNET_DONT : TELNET_WONT;
  if (yes) {
    if (st == OptionState::On) return;
    if (st == OptionState::Off) {
      if (!(aboutPeer ? PeerMay(option) : WeWill(option))) {
        telnet_negotiate(telnet_, refuse, option);
        return;
      }
      telnet_negotiate(telnet_, agree, option);
    }
    st = OptionState::On;
    if (aboutPeer) OnWill(option); else OnDo(option);
    return;
  }
  if (st == OptionState::Off) return;
  if (st == OptionState::On) telnet_negotiate(telnet_, refuse, option);
  st = OptionState::Off;
  if (aboutPeer) OnWont(option); else OnDont(option);
}

void TelnetCodec::Decode(const uint8_t* p, size_t n, std::string& data) {
  data_ = &data;
  answeredAyt_ = false;
  // Runs between the cuts go to the library whole; only an overlong
  // subnegotiation is held back.
  size_t from = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t b = p[i];
    switch (scan_) {
      case Scan::Data:
        if (b == kIac) scan_ = Scan::Iac;
        break;
      case Scan::Iac:
      case Scan::SubIac:
        // Inside a subnegotiation IAC SE ends it and IAC IAC is a byte of
        // it; any other command ends it too, as the library takes it.
        if (scan_ == Scan::SubIac && b == kIac) {
          scan_ = Scan::Sub;
          ++subBytes_;
        } else if (b == TELNET_SB) {
          scan_ = Scan::Sub;
          subBytes_ = 0;
        } else if (b >= TELNET_WILL && b <= TELNET_DONT) {
          scan_ = Scan::Option;
        } else {
          scan_ = Scan::Data;
        }
        break;
      case Scan::Option:
        scan_ = Scan::Data;
        break;
      case Scan::Sub:
        if (b == kIac) {
          scan_ = Scan::SubIac;
        } else if (++subBytes_ > kMaxSubnegotiation) {
          // Cut: the library ends the part it has (too long to be believed)
          // and nothing more of it reaches the library.
          Feed(p + from, i - from);
          static const uint8_t kEnd[] = {kIac, TELNET_SE};
          Feed(kEnd, sizeof kEnd);
          scan_ = Scan::Skip;
        }
        break;
      case Scan::Skip:
        if (b == kIac) scan_ = Scan::SkipIac;
        from = i + 1;
        break;
      case Scan::SkipIac:
        scan_ = b == TELNET_SE ? Scan::Data : Scan::Skip;
        from = i + 1;
        break;
    }
  }
  if (scan_ != Scan::Skip && scan_ != Scan::SkipIac) Feed(p + from, n - from);
  data_ = nullptr;
}

void TelnetCodec::Feed(const uint8_t* p, size_t n) {
  if (n) telnet_recv(telnet_, reinterpret_cast<const char*>(p), n);
}

void TelnetCodec::Encode(const uint8_t* p, size_t n) {
  // Runs of plain bytes are appended whole; only FFh needs a second copy.
  const uint8_t* end = p + n;
  while (p < end) {
    const uint8_t* iac = static_cast<const uint8_t*>(std::memchr(p, kIac, size_t(end - p)));
    const uint8_t* stop = iac ? iac + 1 : end;
    toPeer_.append(reinterpret_cast<const char*>(p), size_t(stop - p));
    if (iac) toPeer_.push_back(char(kIac));
    p = stop;
  }
}

void TelnetCodec::OnData(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    uint8_t b = p[i];
    if (afterCr_) {
      afterCr_ = false;
      if (b == kNul || b == kLf) continue;
    }
    data_->push_back(char(b));
    afterCr_ = b == kCr;
  }
}

void TelnetCodec::OnCommand(uint8_t cmd) {
  switch (cmd) {
    case TELNET_EC: {
      // The client's erase key: the PC's backspace, as the board knows it.
      const uint8_t bs = kBackspace;
      OnData(&bs, 1);
      break;
    }
    case TELNET_AYT:
      if (!answeredAyt_) toPeer_.append(kAytAnswer, sizeof kAytAnswer - 1);
      answeredAyt_ = true;
      break;
    default:
      // IP, AO, BRK, NOP, DM, GA, ...: nothing the line passes on.
      break;
  }
}

void TelnetCodec::AskTerminalType() {
  ttypeAsked_ = true;
  telnet_ttype_send(telnet_);
}

void TelnetCodec::OnWill(uint8_t option) {
  if (option == TELNET_TELOPT_TTYPE && !ttypeDone_ && !ttypeAsked_) AskTerminalType();
  // The client will ask itself: its REQUEST is awaited.
  if (option == kTelnetCharset && !charsetReplied_ && charset_ == AgreedCharset::None) charsetDone_ = false;
}

void TelnetCodec::OnDo(uint8_t option) {
  // The client lets us ask: one REQUEST, with our choices.
  if (option == kTelnetCharset && !charsetDone_ && !charsetAsked_) {
    charsetAsked_ = true;
    telnet_subnegotiation(telnet_, kTelnetCharset, kCharsetOffer, sizeof kCharsetOffer - 1);
  }
}

void TelnetCodec::OnDont(uint8_t option) {
  if (option == kTelnetCharset) {
    charsetAsked_ = false;
    if (him_[kTelnetCharset] != OptionState::On) charsetDone_ = true;
  }
}

void TelnetCodec::OnWont(uint8_t option) {
  if (option == TELNET_TELOPT_TTYPE) {
    ttypeAsked_ = false;
    ttypeDone_ = true;
  }
  if (option == kTelnetCharset && !charsetAsked_) charsetDone_ = true;
}

void TelnetCodec::OnSubnegotiation(uint8_t option, std::string_view body) {
  // The command byte (IS, ACCEPTED, REQUEST, ...) and at most kMaxAnswer after it.
  if (body.empty() || body.size() > 1 + kMaxAnswer) return;
  if (option == TELNET_TELOPT_TTYPE) OnTerminalType(body);
  if (option == kTelnetCharset) OnCharset(body);
}

void TelnetCodec::OnTerminalType(std::string_view body) {
  if (!ttypeAsked_ || uint8_t(body[0]) != TELNET_TTYPE_IS) return;
  ttypeAsked_ = false;
  std::string_view name = body.substr(1);
  if (name.empty() || !Printable(name)) {
    ttypeDone_ = true;
    return;
  }
  // The list is exhausted when the client repeats its last type (or starts
  // over with its first).
  if (!types_.empty() && (SameName(name, types_.back()) || SameName(name, types_.front()))) {
    ttypeDone_ = true;
    return;
  }
  types_.emplace_back(name);
  if ((decisive_ && decisive_(name)) || types_.size() >= kMaxTypes) {
    ttypeDone_ = true;
    return;
  }
  AskTerminalType();
}

void TelnetCodec::OnCharset(std::string_view body) {
  uint8_t kind = uint8_t(body[0]);
  std::string_view rest = body.substr(1);
  if (kind == kCharsetAccepted || kind == kCharsetRejected) {
    if (!charsetAsked_) return;
    charsetAsked_ = false;
    charsetDone_ = true;
    if (kind == kCharsetAccepted && Printable(rest)) charset_ = CharsetNamed(rest);
    return;
  }
  // The client's own REQUEST. While ours is out, ours stands (the server's
  // request wins); after the first one answered, no more are.
  if (kind != kCharsetRequest || charsetAsked_ || charsetReplied_) return;
  charsetReplied_ = true;
  charsetDone_ = true;
  if (rest.substr(0, 8) == "[TTABLE]") rest = rest.substr(rest.size() > 9 ? 9 : rest.size());
  std::string_view chosen;
  if (rest.size() >= 2 && Printable(rest)) {
    char sep = rest[0];
    std::string_view list = rest.substr(1);
    std::string_view pc;
    while (!list.empty()) {
      size_t end = list.find(sep);
      std::string_view name = list.substr(0, end);
      if (CharsetNamed(name) == AgreedCharset::Utf8 && chosen.empty()) chosen = name;
      if (CharsetNamed(name) == AgreedCharset::Pc && pc.empty()) pc = name;
      list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
    }
    if (chosen.empty()) chosen = pc;
  }
  if (chosen.empty()) {
    const char rejected[] = {char(kCharsetRejected)};
    telnet_subnegotiation(telnet_, kTelnetCharset, rejected, 1);
    return;
  }
  charset_ = CharsetNamed(chosen);
  std::string accepted(1, char(kCharsetAccepted));
  accepted += chosen;
  telnet_subnegotiation(telnet_, kTelnetCharset, accepted.data(), accepted.size());
}

void TelnetCodec::OnEvent(telnet_t*, telnet_event_t* ev, void* self) {
  TelnetCodec* c = static_cast<TelnetCodec*>(self);
  switch (ev->type) {
    case TELNET_EV_DATA:
      if (c->data_) c->OnData(reinterpret_cast<const uint8_t*>(ev->data.buffer), ev->data.size);
      break;
    case TELNET_EV_SEND:
      c->toPeer_.append(ev->data.buffer, ev->data.size);
      break;
    case TELNET_EV_IAC:
      if (c->data_) c->OnCommand(ev->iac.cmd);
      break;
    case TELNET_EV_WILL:
      c->OnNegotiation(TELNET_WILL, ev->neg.telopt);
      break;
    case TELNET_EV_WONT:
      c->OnNegotiation(TELNET_WONT, ev->neg.telopt);
      break;
    case TELNET_EV_DO:
      c->OnNegotiation(TELNET_DO, ev->neg.telopt);
      break;
    case TELNET_EV_DONT:
      c->OnNegotiation(TELNET_DONT, ev->neg.telopt);
      break;
    case TELNET_EV_SUBNEGOTIATION:
      c->OnSubnegotiation(ev->sub.telopt, std::string_view(ev->sub.buffer, ev->sub.size));
      break;
    default:
      // Parsed forms of subnegotiations (taken raw above) and protocol
      // warnings carry nothing the line passes on.
      break;
  }
}
