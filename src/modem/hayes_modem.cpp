// The Hayes-command modem: command interpreter, call states, the data path
// towards the port with its flow control, and the data path lent to doors.
#include "modem/hayes_modem.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>

#include "runtime/call_log.h"

namespace {

constexpr uint8_t kXon = 0x11, kXoff = 0x13;

constexpr int64_t kRingOnUs = 2000000;
// A caller nobody answers gives up after this long, as his modem would.
constexpr int64_t kNoAnswerUs = 60000000;
const char kNoAnswerText[] = "No answer. Please call again later.\r\n";
constexpr int64_t kRingOffUs = 4000000;
// Longest command after "AT"; a longer line is an error.
constexpr size_t kMaxCommand = 40;
// Results and echo held back while the board keeps the flow stopped.
constexpr size_t kMaxToPort = 1024;
// A caller who hung up: how long his last bytes may wait for the board
// (from the last one it took).
constexpr int64_t kGoneDrainUs = 10000000;
// Longest stop by an XOFF that no XON follows.
constexpr int64_t kXoffHoldUs = 1000000;

enum ResultCode {
  kOk = 0,
  kConnect = 1,
  kRing = 2,
  kNoCarrier = 3,
  kError = 4,
  kConnect1200 = 5,
  kNoDialtone = 6,
  kConnect2400 = 10,
  kConnect4800 = 11,
  kConnect9600 = 12,
};

const char* ResultText(int code) {
  switch (code) {
    case kOk: return "OK";
    case kConnect: return "CONNECT";
    case kRing: return "RING";
    case kNoCarrier: return "NO CARRIER";
    case kError: return "ERROR";
    case kConnect1200: return "CONNECT 1200";
    case kNoDialtone: return "NO DIALTONE";
    case kConnect2400: return "CONNECT 2400";
    case kConnect4800: return "CONNECT 4800";
    case kConnect9600: return "CONNECT 9600";
    default: return "ERROR";
  }
}

// A number after a command letter; none reads as def. False when out of
// [0, max].
bool ReadNumber(const std::string& line, size_t& i, int def, int max, int& out) {
  if (i >= line.size() || !std::isdigit(static_cast<unsigned char>(line[i]))) {
    out = def;
    return def <= max;
  }
  long v = 0;
  while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]))) {
    v = v * 10 + (line[i] - '0');
    if (v > 9999) v = 9999;
    ++i;
  }
  out = int(v);
  return v <= max;
}

}  // namespace

HayesModem::HayesModem(const ModemOptions& options, PhoneLine* line) : options_(options), line_(line) {
  stored_ = FactoryProfile();
  LoadProfile(stored_);
  line_->SetListener(this);
}

HayesModem::~HayesModem() { line_->SetListener(nullptr); }

HayesModem::Profile HayesModem::FactoryProfile() {
  Profile p;
  // Escape character: none (above 127). The board echoes what callers
  // type, so with '+' a caller's "+++" between two pauses would take his
  // own call to command mode. ATS2=43 brings the usual escape back.
  p.s[2] = 128;
  p.s[3] = 13;   // CR
  p.s[4] = 10;   // LF
  p.s[5] = 8;    // BS
  p.s[6] = 2;    // dial-tone wait, s
  p.s[7] = 50;   // carrier wait, s
  p.s[8] = 2;    // comma pause, s
  p.s[9] = 6;    // carrier detect time, 1/10 s
  p.s[10] = 14;  // carrier loss time, 1/10 s
  p.s[11] = 95;  // tone duration, ms
  p.s[12] = 50;  // escape guard time, 1/50 s
  return p;
}

void HayesModem::LoadProfile(const Profile& p) {
  echo_ = p.echo;
  verbose_ = p.verbose;
  quiet_ = p.quiet;
  speaker_ = p.speaker;
  volume_ = p.volume;
  resultSet_ = p.resultSet;
  dcdMode_ = p.dcdMode;
  inputsStale_ = true;
  dtrMode_ = p.dtrMode;
  uint8_t rings = s_[1];
  std::copy(p.s, p.s + kRegisters, s_);
  s_[1] = rings;
  selectedRegister_ = 0;
}

HayesModem::Profile HayesModem::CurrentProfile() const {
  Profile p;
  p.echo = echo_;
  p.verbose = verbose_;
  p.quiet = quiet_;
  p.speaker = speaker_;
  p.volume = volume_;
  p.resultSet = resultSet_;
  p.dcdMode = dcdMode_;
  p.dtrMode = dtrMode_;
  std::copy(s_, s_ + kRegisters, p.s);
  p.s[1] = 0;
  return p;
}

void HayesModem::AttachDte(DteSide* dte) {
  dte_ = dte;
  lastInputs_ = 0;  // not driven yet
  if (!dte_) return;
  dtr_ = dte_->Dtr();
  driverWasActive_ = dte_->DriverActive();
  UpdateInputs();
  UpdateSendWindow();
}

// ---- Port lines -------------------------------------------------------

void HayesModem::UpdateInputs() {
  if (!dte_) return;
  DriveInputs(state_ == State::Online && line_->WriteBackedUp());
}

namespace {
// The levels driven into the port, as one byte, with a bit that says they
// have been driven at all.
constexpr uint8_t kKnown = 0x80, kCts = 0x01, kDsr = 0x02, kRi = 0x04, kDcd = 0x08;
}  // namespace

void HayesModem::DriveInputs(bool lineBackedUp) {
  if (!dte_) return;
  inputsStale_ = false;
  bool cts = !lineBackedUp;
  bool dcd = dcdMode_ == 0 || carrier_;
  uint8_t levels = uint8_t(kKnown | kDsr | (cts ? kCts : 0) | (ri_ ? kRi : 0) | (dcd ? kDcd : 0));
  if (levels == lastInputs_) return;
  lastInputs_ = levels;
  dte_->SetModemInputs(cts, true, ri_, dcd);
}

void HayesModem::ResetFlow() { xoff_ = false; }

void HayesModem::ControlLines(bool dtr, bool rts) {
  (void)rts;
  bool was = dtr_;
  dtr_ = dtr;
  if (was && !dtr) DtrDropped();
  if (!was && dtr) ResetFlow();
  UpdateSendWindow();
}

void HayesModem::DtrDropped() {
  ResetFlow();
  switch (dtrMode_) {
    case 0:
      break;
    case 1:
      if (state_ == State::Online) {
        state_ = State::OnlineCommand;
        Result(kOk);
      }
      break;
    default:
      if (state_ != State::Idle) EndCall(kNoCarrier, "the board (DTR dropped)");
      if (dtrMode_ == 3) LoadProfile(stored_);
      lineState_ = 0;
      break;
  }
}

// ---- What the port sends ----------------------------------------------

void HayesModem::UpdateSendWindow() {
  send_ = &shut_;
  if (state_ != State::Online || doorTaken_ || s_[2] <= 127) return;
  if (!dtr_ && dtrMode_ >= 2) return;
  // A byte through the window leaves the line short of its backed-up mark:
  // CTS, on, stays as it is.
  if (inputsStale_ || (lastInputs_ & (kKnown | kCts)) != (kKnown | kCts)) return;
  if (PhoneLineSendWindow* w = line_->SendWindow()) send_ = w;
}

// Most of a call's output: a few tests and a store into the line's room.
// XON and XOFF (11h, 13h: the only bytes b & FDh turns into 11h) are flow
// control.
static_assert((kXon & 0xFD) == kXon && (kXoff & 0xFD) == kXon);
void HayesModem::TxByte(uint8_t b) {
  PhoneLineSendWindow& w = *send_;
  if (w.next < w.end && (b & 0xFD) != kXon && w.Store(b)) return;
  PortByteAndWindow(b);
}

void HayesModem::PortByteAndWindow(uint8_t b) {
  PortByte(b);
  UpdateSendWindow();
}

void HayesModem::PortByte(uint8_t b) {
  // Software flow control from the board, in every state.
  if (b == kXoff) {
    xoff_ = true;
    xoffEndsUs_ = PcNowUs() + kXoffHoldUs;
    return;
  }
  if (b == kXon) {
    xoff_ = false;
    return;
  }
  // With DTR off the modem does not listen to the port (&D2, &D3).
  if (!dtr_ && dtrMode_ >= 2) return;

  switch (state_) {
    case State::Online: {
      // The guard times matter only with an escape character set (S2 is
      // 128, none, unless the SysOp changes it in command mode, and going
      // online again restarts the guard): no clock read per byte otherwise.
      const uint8_t esc = s_[2];
      if (esc <= 127) {
        int64_t now = PcNowUs();
        int64_t guard = int64_t(s_[12]) * 20000;
        bool escapeStep = b == esc && escapeCount_ < 3 &&
                          (escapeCount_ == 0 ? now - lastTxUs_ >= guard : now - lastTxUs_ < guard);
        if (escapeStep) {
          if (++escapeCount_ == 3) timers_.Set(kEscapeAt, now + guard);
        } else {
          escapeCount_ = 0;
          timers_.Set(kEscapeAt, kPcNever);
        }
        lastTxUs_ = now;
      }
      // While a door drives the line the port has no say on it.
      const bool backedUp = doorTaken_ ? line_->WriteBackedUp() : line_->WriteByte(b);
      // Every other level is driven where it changes: a byte can move only
      // CTS, and only as the line crosses its backed-up mark.
      if (inputsStale_ || (lastInputs_ & (kKnown | kCts)) != (backedUp ? kKnown : kKnown | kCts))
        DriveInputs(backedUp);
      break;
    }
    case State::Answering:
      // Any character from the port aborts the handshake.
      EndCall(kNoCarrier, "the board (answer aborted)");
      break;
    default:
      CommandByte(b);
      break;
  }
}

// ---- Command mode -----------------------------------------------------

void HayesModem::Echo(uint8_t b) {
  if (toPort_.size() - toPortOff_ < kMaxToPort) toPort_.push_back(char(b));
}

void HayesModem::CommandByte(uint8_t b) {
  if (echo_) Echo(b);
  switch (lineState_) {
    case 0:
      if (b == 'A' || b == 'a') lineState_ = 1;
      break;
    case 1:
      if (b == 'T' || b == 't') {
        lineState_ = 2;
        cmd_.clear();
        cmdOverflow_ = false;
      } else if (b == '/') {
        lineState_ = 0;
        ExecuteLine(lastCmd_);
      } else if (b != 'A' && b != 'a') {
        lineState_ = 0;
      }
      break;
    default:
      if (b == s_[3]) {
        lineState_ = 0;
        if (cmdOverflow_) {
          Result(kError);
        } else {
          lastCmd_ = cmd_;
          ExecuteLine(cmd_);
        }
      } else if (b == s_[5]) {
        if (!cmd_.empty()) cmd_.pop_back();
      } else if (b > ' ' && b < 127) {
        if (cmd_.size() >= kMaxCommand) {
          cmdOverflow_ = true;
        } else {
          cmd_.push_back(char(std::toupper(b)));
        }
      }
      break;
  }
}

void HayesModem::ExecuteLine(const std::string& line) {
  size_t i = 0;
  bool resultGiven = false;
  while (i < line.size() && !resultGiven) {
    if (!ExecuteCommand(line, i, resultGiven)) {
      Result(kError);
      return;
    }
  }
  if (!resultGiven) Result(kOk);
}

// One command at line[i]; advances i. resultGiven: the command has given
// (or will give) the line's result itself, and the rest of the line is not
// looked at.
bool HayesModem::ExecuteCommand(const std::string& line, size_t& i, bool& resultGiven) {
  char c = line[i++];
  int n = 0;
  switch (c) {
    case 'A':
      if (state_ != State::Idle) return false;
      Answer();
      resultGiven = true;
      return true;
    case 'D':
      // No outgoing line: nothing to dial on.
      if (state_ != State::Idle) return false;
      i = line.size();
      Result((resultSet_ == 2 || resultSet_ == 4) ? kNoDialtone : kNoCarrier);
      resultGiven = true;
      return true;
    case 'E':
      if (!ReadNumber(line, i, 0, 1, n)) return false;
      echo_ = n == 1;
      return true;
    case 'V':
      if (!ReadNumber(line, i, 0, 1, n)) return false;
      verbose_ = n == 1;
      return true;
    case 'Q':
      if (!ReadNumber(line, i, 0, 1, n)) return false;
      quiet_ = n == 1;
      return true;
    case 'M':
      if (!ReadNumber(line, i, 0, 3, n)) return false;
      speaker_ = n;
      return true;
    case 'L':
      if (!ReadNumber(line, i, 0, 3, n)) return false;
      volume_ = n;
      return true;
    case 'X':
      if (!ReadNumber(line, i, 0, 4, n)) return false;
      resultSet_ = n;
      return true;
    case 'H':
      if (!ReadNumber(line, i, 0, 1, n)) return false;
      if (n == 0 && state_ != State::Idle) EndCall(-1, "the board (ATH)");
      return true;
    case 'O':
      if (!ReadNumber(line, i, 0, 1, n)) return false;
      if (state_ == State::OnlineCommand && carrier_) {
        ReturnOnline();
      } else {
        Result(kNoCarrier);
      }
      resultGiven = true;
      return true;
    case 'Z':
      if (!ReadNumber(line, i, 0, 1, n)) return false;
      if (state_ != State::Idle) EndCall(-1, "the board (ATZ)");
      LoadProfile(stored_);
      ResetFlow();
      Result(kOk);
      resultGiven = true;
      return true;
    case 'I':
      if (!ReadNumber(line, i, 0, 9, n)) return false;
      if (n == 0) InfoText("2400");
      if (n == 3) InfoText("Telnet line modem");
      return true;
    case 'B':
    case 'C':
    case 'N':
    case 'P':
    case 'T':
    case 'W':
    case 'Y':
      // Accepted and meaningless on this line.
      return ReadNumber(line, i, 0, 9, n);
    case 'S':
      if (!ReadNumber(line, i, 0, 255, n) || n >= kRegisters) return false;
      selectedRegister_ = n;
      if (i < line.size() && (line[i] == '=' || line[i] == '?')) return ExecuteCommand(line, i, resultGiven);
      return true;
    case '=':
      if (!ReadNumber(line, i, 0, 255, n)) return false;
      s_[selectedRegister_] = uint8_t(n);
      return true;
    case '?': {
      char text[8];
      std::snprintf(text, sizeof text, "%03d", s_[selectedRegister_]);
      InfoText(text);
      return true;
    }
    case '&': {
      if (i >= line.size()) return false;
      char f = line[i++];
      switch (f) {
        case 'C':
          if (!ReadNumber(line, i, 0, 1, n)) return false;
          dcdMode_ = n;
          UpdateInputs();
          return true;
        case 'D':
          if (!ReadNumber(line, i, 0, 3, n)) return false;
          dtrMode_ = n;
          return true;
        case 'F':
          if (!ReadNumber(line, i, 0, 0, n)) return false;
          LoadProfile(FactoryProfile());
          UpdateInputs();
          return true;
        case 'W':
          if (!ReadNumber(line, i, 0, 1, n)) return false;
          stored_ = CurrentProfile();
          return true;
        case 'V': {
          char text[96];
          std::snprintf(text, sizeof text, "E%d L%d M%d Q%d V%d X%d &C%d &D%d", echo_, volume_, speaker_, quiet_,
                        verbose_, resultSet_, dcdMode_, dtrMode_);
          InfoText(text);
          std::string regs;
          for (int r = 0; r <= 12; ++r) {
            char one[12];
            std::snprintf(one, sizeof one, "%sS%02d:%03d", r ? " " : "", r, s_[r]);
            regs += one;
          }
          InfoText(regs);
          return true;
        }
        case 'B': case 'G': case 'J': case 'K': case 'L': case 'M': case 'P':
        case 'Q': case 'R': case 'S': case 'T': case 'X': case 'Y':
          return ReadNumber(line, i, 0, 9, n);
        default:
          return false;
      }
    }
    case '\\':
    case '%':
      if (i >= line.size() || !std::isalpha(static_cast<unsigned char>(line[i]))) return false;
      ++i;
      return ReadNumber(line, i, 0, 255, n);
    default:
      return false;
  }
}

void HayesModem::Result(int code) {
  if (quiet_) return;
  if (toPort_.size() - toPortOff_ >= kMaxToPort) return;
  if (verbose_) {
    toPort_.push_back(char(s_[3]));
    toPort_.push_back(char(s_[4]));
    toPort_ += ResultText(code);
    toPort_.push_back(char(s_[3]));
    toPort_.push_back(char(s_[4]));
  } else {
    toPort_ += std::to_string(code);
    toPort_.push_back(char(s_[3]));
  }
}

void HayesModem::InfoText(const std::string& text) {
  if (toPort_.size() - toPortOff_ >= kMaxToPort) return;
  if (verbose_) {
    toPort_.push_back(char(s_[3]));
    toPort_.push_back(char(s_[4]));
  }
  toPort_ += text;
  toPort_.push_back(char(s_[3]));
  toPort_.push_back(char(s_[4]));
}

// ---- Calls ------------------------------------------------------------

void HayesModem::StartRinging() {
  ringing_ = true;
  timers_.Set(kNoAnswerAt, PcNowUs() + kNoAnswerUs);
  s_[1] = 0;
  ri_ = false;
  RingEdge(PcNowUs());
}

void HayesModem::StopRinging() {
  ringing_ = false;
  timers_.Set(kNoAnswerAt, kPcNever);
  ri_ = false;
  timers_.Set(kRingEdge, kPcNever);
  UpdateInputs();
}

void HayesModem::RingEdge(int64_t now) {
  if (ri_) {
    ri_ = false;
    timers_.Set(kRingEdge, now + kRingOffUs);
    UpdateInputs();
    return;
  }
  ri_ = true;
  timers_.Set(kRingEdge, now + kRingOnUs);
  if (s_[1] < 255) ++s_[1];
  Result(kRing);
  UpdateInputs();
  bool dtrListens = dtr_ || dtrMode_ < 2;
  if (s_[0] > 0 && s_[1] >= s_[0] && dtrListens) Answer();
}

void HayesModem::Answer() {
  StopRinging();
  state_ = State::Answering;
  int64_t now = PcNowUs();
  // S7: carrier within this many seconds of going off hook, or NO CARRIER,
  // whether the caller is on the line yet or not.
  timers_.Set(kAnswerGiveUp, now + int64_t(std::max<uint8_t>(s_[7], 1)) * 1000000);
  if (line_->CallerPresent()) {
    PickUp(now);
  } else {
    timers_.Set(kConnectAt, kPcNever);
  }
}

void HayesModem::PickUp(int64_t now) {
  line_->Answer();
  lineAnswered_ = true;
  timers_.Set(kConnectAt, now + int64_t(options_.connectTimeMs) * 1000);
  // Told from the modem's own work, not from inside the port's write.
  announcePending_ = bool(answeredHook_);
}

void HayesModem::GiveUpRinging() {
  StopRinging();
  LogEvent("no answer after a minute of ringing: the caller was let go");
  line_->Write(reinterpret_cast<const uint8_t*>(kNoAnswerText), sizeof kNoAnswerText - 1);
  line_->HangUp();
}

void HayesModem::Connect() {
  timers_.Set(kConnectAt, kPcNever);
  timers_.Set(kAnswerGiveUp, kPcNever);
  if (!line_->CallerPresent()) {
    EndCall(kNoCarrier, "the caller");
    return;
  }
  // What came from the caller during the handshake is line noise.
  uint8_t junk[256];
  while (line_->Readable() > 0 && line_->Read(junk, sizeof junk) > 0) {
  }
  int64_t now = PcNowUs();
  state_ = State::Online;
  carrier_ = true;
  heardUs_ = now;
  callerGone_ = false;
  escapeCount_ = 0;
  timers_.Set(kEscapeAt, kPcNever);
  lastTxUs_ = now;
  lineState_ = 0;
  connectedAtUs_ = now;
  LogEvent("connect at ", options_.connectSpeed, " bps");
  line_->CarrierOn(options_.connectSpeed);
  UpdateInputs();  // carrier first, then the result
  ReturnOnline();
}

void HayesModem::ReturnOnline() {
  state_ = State::Online;
  escapeCount_ = 0;
  timers_.Set(kEscapeAt, kPcNever);
  lastTxUs_ = PcNowUs();
  int code = kConnect;
  if (resultSet_ > 0) {
    if (options_.connectSpeed >= 9600) code = kConnect9600;
    else if (options_.connectSpeed >= 4800) code = kConnect4800;
    else if (options_.connectSpeed >= 2400) code = kConnect2400;
    else if (options_.connectSpeed >= 1200) code = kConnect1200;
  }
  Result(code);
}

// Back on hook: the call (or the attempt) is over. resultCode < 0: none.
void HayesModem::EndCall(int resultCode, const char* endedBy) {
  if (carrier_) {
    int64_t seconds = (PcNowUs() - connectedAtUs_) / 1000000;
    char length[32];
    std::snprintf(length, sizeof length, "%lld:%02lld:%02lld", (long long)(seconds / 3600),
                  (long long)(seconds / 60 % 60), (long long)(seconds % 60));
    LogEvent("hang-up by ", endedBy, ", call length ", length);
  } else if (lineAnswered_) {
    LogEvent("call not connected, ended by ", endedBy);
  }
  if (lineAnswered_) line_->HangUp();
  lineAnswered_ = false;
  state_ = State::Idle;
  carrier_ = false;
  callerGone_ = false;
  timers_.Set(kGoneDrain, kPcNever);
  timers_.Set(kConnectAt, kPcNever);
  timers_.Set(kAnswerGiveUp, kPcNever);
  escapeCount_ = 0;
  timers_.Set(kEscapeAt, kPcNever);
  lineState_ = 0;
  if (doorTaken_ && !doorDropped_) {
    doorDropped_ = true;
    PcActivity();
  }
  UpdateInputs();
  if (resultCode >= 0) Result(resultCode);
}

// ---- Data towards the port --------------------------------------------

bool HayesModem::ByteWaiting() const {
  if (toPortOff_ < toPort_.size()) return true;
  return state_ == State::Online && !doorTaken_ && line_->Readable() > 0;
}

bool HayesModem::TakeByte(uint8_t& b) {
  if (toPortOff_ < toPort_.size()) {
    b = uint8_t(toPort_[toPortOff_++]);
    if (toPortOff_ == toPort_.size()) {
      toPort_.clear();
      toPortOff_ = 0;
    }
    return true;
  }
  if (state_ == State::Online && !doorTaken_) return line_->Read(&b, 1) == 1;
  return false;
}

int64_t HayesModem::ByteTimeUs() const {
  uint32_t bps = uint32_t(options_.connectSpeed);
  if (state_ != State::Online && dte_ && dte_->Bps() > 0) bps = dte_->Bps();
  return 10000000 / std::max<uint32_t>(bps, 1);
}

// The board's XOFF holds back the caller's data only: the modem's own echo
// and result codes go out regardless, as a modem's command responses do.
// (Held, a stale "OK" would still be queued when the board answers a ring
// and would be taken for the result of the answer.)
bool HayesModem::DeliverableWaiting() const {
  return toPortOff_ < toPort_.size() || (!xoff_ && ByteWaiting());
}

// The caller's bytes reach the port at the line's rate, ten bit times of
// the connect speed each, however they came over the network: the board
// takes a key that arrives while it is still writing as an abort key, and
// on a modem line none ever came that close. The modem's own echo and
// results are paced only on a paced line.
bool HayesModem::NextBytePaced() const { return options_.pace || toPortOff_ >= toPort_.size(); }

void HayesModem::DeliverToPort(int64_t now) {
  if (!dte_) return;
  while (DeliverableWaiting() && dte_->ReceiverEmpty()) {
    bool own = toPortOff_ < toPort_.size();
    bool paced = options_.pace || !own;
    if (paced && now < nextDeliverUs_) break;
    uint8_t b;
    if (!TakeByte(b)) break;
    dte_->ReceiveByte(b);
    // A caller who hung up waits for the board, not for the line's pace.
    if (callerGone_ && !own) timers_.Set(kGoneDrain, now + kGoneDrainUs);
    if (paced) {
      // On the line's clock: a byte handed over a little late (the machine
      // woke late) does not push back the ones behind it; caught up by less
      // than half a byte time, no two bytes ever come closer than that.
      int64_t bt = ByteTimeUs();
      int64_t base = now - nextDeliverUs_ < bt / 2 ? nextDeliverUs_ : now;
      nextDeliverUs_ = base + bt;
    }
  }
}

int64_t HayesModem::IdleDeadlineUs() const {
  if (!carrier_ || options_.idleLimitMin <= 0) return kPcNever;
  return heardUs_ + int64_t(options_.idleLimitMin) * 60 * 1000000;
}

bool HayesModem::CallerDrained() const {
  if (state_ != State::Online) return true;  // held bytes of an escaped call are lost with it
  return line_->Readable() == 0;
}

// ---- Timed work -------------------------------------------------------

// Asked at every device service, a few dozen port polls apart, so the
// common answer (online, nothing for the port) takes the fewest tests: the
// fixed deadlines are one number, and the line is asked once for what
// ByteWaiting() and DeliverableWaiting() would each ask it.
int64_t HayesModem::NextEventUs() const {
  if (lineChanged_ || announcePending_) return 0;
  if (callerGone_ && CallerDrained()) return 0;
  const int64_t t = std::min(timers_.Earliest(), IdleDeadlineUs());
  if (!dte_) return t;
  if (dte_->DriverActive() != driverWasActive_) return 0;
  const bool own = toPortOff_ < toPort_.size();
  if (!own && (state_ != State::Online || doorTaken_ || line_->Readable() == 0)) return t;
  int64_t next = t;
  if ((own || !xoff_) && dte_->ReceiverEmpty()) next = std::min(next, NextBytePaced() ? nextDeliverUs_ : 0);
  if (xoff_) next = std::min(next, xoffEndsUs_);
  return next;
}

void HayesModem::Advance(int64_t now) {
  if (dte_) {
    bool active = dte_->DriverActive();
    // A driver taking the port starts with its flow open.
    if (active && !driverWasActive_) ResetFlow();
    driverWasActive_ = active;
  }

  lineChanged_ = false;
  if (announcePending_) {
    announcePending_ = false;
    if (answeredHook_) answeredHook_(line_->Caller());
  }
  bool present = line_->CallerPresent();
  switch (state_) {
    case State::Idle:
      if (present && !ringing_) StartRinging();
      if (!present && ringing_) StopRinging();
      break;
    case State::Answering:
      if (timers_[kConnectAt] == kPcNever && present) {
        PickUp(now);
      } else if (timers_[kConnectAt] != kPcNever && !present) {
        EndCall(kNoCarrier, "the caller");
      }
      break;
    default:
      if (!present && !callerGone_) {
        callerGone_ = true;
        timers_.Set(kGoneDrain, now + kGoneDrainUs);
      }
      break;
  }

  if (timers_[kNoAnswerAt] <= now && state_ == State::Idle) GiveUpRinging();
  if (timers_[kRingEdge] <= now) RingEdge(now);
  if (timers_[kConnectAt] <= now) Connect();
  if (timers_[kAnswerGiveUp] <= now) EndCall(kNoCarrier, "the modem (no caller to answer)");
  if (timers_[kEscapeAt] <= now) {
    timers_.Set(kEscapeAt, kPcNever);
    escapeCount_ = 0;
    if (state_ == State::Online) {
      state_ = State::OnlineCommand;
      lineState_ = 0;
      Result(kOk);
    }
  }
  if (carrier_ && line_->Readable() > 0) heardUs_ = now;
  if (callerGone_ && (CallerDrained() || now >= timers_[kGoneDrain])) EndCall(kNoCarrier, "the caller");
  // Silent for the idle limit: the line is dropped as if he had hung up.
  if (IdleDeadlineUs() <= now) EndCall(kNoCarrier, "the idle limit");
  if (xoff_ && now >= xoffEndsUs_) xoff_ = false;
  DeliverToPort(now);
  UpdateInputs();
  UpdateSendWindow();
}

// ---- Data path lent to a door -----------------------------------------

bool HayesModem::DoorLineAvailable() {
  return dte_ && carrier_ && state_ == State::Online && !dte_->DriverActive();
}

void HayesModem::DoorTake() {
  doorTaken_ = true;
  doorDropped_ = !carrier_;
  UpdateSendWindow();
}

void HayesModem::DoorRelease() {
  doorTaken_ = false;
  doorDropped_ = false;
  UpdateSendWindow();
}

size_t HayesModem::DoorReadable() { return doorTaken_ && !doorDropped_ ? line_->Readable() : 0; }

// Bytes either way during a door run keep the call from the idle limit.
size_t HayesModem::DoorRead(uint8_t* buf, size_t max) {
  size_t n = doorTaken_ && !doorDropped_ ? line_->Read(buf, max) : 0;
  if (n) heardUs_ = PcNowUs();
  return n;
}

void HayesModem::DoorWrite(const uint8_t* data, size_t n) {
  if (!doorTaken_ || doorDropped_) return;
  line_->Write(data, n);
  if (n) heardUs_ = PcNowUs();
}

bool HayesModem::DoorWriteBackedUp() { return line_->WriteBackedUp(); }

void HayesModem::DoorHangUp() {
  if (doorTaken_ && !doorDropped_ && state_ != State::Idle) EndCall(kNoCarrier, "the door");
  UpdateSendWindow();
}
