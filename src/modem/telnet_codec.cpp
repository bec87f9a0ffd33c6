// Telnet codec on libtelnet: negotiation and decoding by the library, the
// CR rules and the (hot) data encoding here.
#include "modem/telnet_codec.h"

#include <libtelnet.h>

#include <cstring>

namespace {

// What we agree to: we echo and suppress go-ahead; binary both ways; the
// peer may suppress go-ahead too. Everything else is refused by the library.
const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

constexpr uint8_t kCr = 13, kLf = 10, kNul = 0, kIac = 255;

}  // namespace

TelnetCodec::TelnetCodec(std::string& toPeer) : toPeer_(toPeer) {
  telnet_ = telnet_init(kOptions, &TelnetCodec::OnEvent, 0, this);
}

TelnetCodec::~TelnetCodec() {
  if (telnet_) telnet_free(telnet_);
}

void TelnetCodec::Start() {
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_ECHO);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_SGA);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
}

void TelnetCodec::Decode(const uint8_t* p, size_t n, std::string& data) {
  data_ = &data;
  telnet_recv(telnet_, reinterpret_cast<const char*>(p), n);
  data_ = nullptr;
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

void TelnetCodec::OnEvent(telnet_t*, telnet_event_t* ev, void* self) {
  TelnetCodec* c = static_cast<TelnetCodec*>(self);
  switch (ev->type) {
    case TELNET_EV_DATA:
      if (c->data_) c->OnData(reinterpret_cast<const uint8_t*>(ev->data.buffer), ev->data.size);
      break;
    case TELNET_EV_SEND:
      c->toPeer_.append(ev->data.buffer, ev->data.size);
      break;
    default:
      // Commands (AYT, BRK, ...), subnegotiations and protocol warnings
      // carry nothing the line passes on.
      break;
  }
}
