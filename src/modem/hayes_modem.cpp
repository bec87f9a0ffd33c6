// The Hayes-command modem: the port's bytes to command mode or the online
// path, the modem's own commands, and the call's moves with what each does
// to the line, the port and the caller log.
#include "modem/hayes_modem.h"

#include <algorithm>
#include <vector>

#include "runtime/call_log.h"

namespace {

const char kNoAnswerText[] = "No answer. Please call again later.\r\n";

}  // namespace

HayesModem::HayesModem(const ModemOptions& options, PhoneLine* line)
    : options_(options), line_(line), path_(line, options) {
  line_->SetListener(this);
}

HayesModem::~HayesModem() { line_->SetListener(nullptr); }

void HayesModem::AttachDte(DteSide* dte) {
  path_.Attach(dte);
  if (!dte) return;
  dtr_ = dte->Dtr();
  UpdateInputs();
  UpdateSendWindow();
}

// ---- Port lines -------------------------------------------------------

void HayesModem::UpdateInputs() {
  const bool online = call_.Is(CallPhase::Online);
  const bool dcd = profile_.Now().dcdMode == 0 || call_.Carrier();
  path_.DriveInputs(online && line_->WriteBackedUp(), call_.Ri(), dcd);
}

void HayesModem::ProfileLoaded() { path_.MarkInputsStale(); }

void HayesModem::ControlLines(bool dtr, bool rts) {
  (void)rts;
  const bool was = dtr_;
  dtr_ = dtr;
  if (was && !dtr) DtrDropped();
  if (!was && dtr) path_.ResetFlow();
  UpdateSendWindow();
}

void HayesModem::DtrDropped() {
  path_.ResetFlow();
  switch (profile_.Now().dtrMode) {
    case 0:
      break;
    case 1:
      if (call_.Is(CallPhase::Online)) {
        call_.Enter(CallPhase::Escaped);
        Result(kResultOk);
      }
      break;
    default:
      if (call_.OffHook()) EndCall(kResultNoCarrier, "the board (DTR dropped)");
      if (profile_.Now().dtrMode == 3) {
        profile_.Restore();
        ProfileLoaded();
      }
      editor_.Reset();
      break;
  }
}

// ---- What the port sends ----------------------------------------------

// Most of a call's output: a few tests and a store into the line's room.
void HayesModem::TxByte(uint8_t b) {
  if (path_.Store(b)) return;
  PortByteAndWindow(b);
}

// Online with a byte of data (the common case): the online path alone.
void HayesModem::PortByteAndWindow(uint8_t b) {
  if (call_.Is(CallPhase::Online) && b != OnlinePath::kXoff && b != OnlinePath::kXon && PortListened()) {
    path_.OnlineByte(b, profile_.S(2), profile_.S(12), call_);
  } else {
    PortByte(b);
  }
  UpdateSendWindow();
}

// Every other byte: flow control, command mode, an aborted answer.
void HayesModem::PortByte(uint8_t b) {
  // Software flow control from the board, in every phase.
  if (b == OnlinePath::kXoff || b == OnlinePath::kXon) {
    path_.Flow(b);
    return;
  }
  // With DTR off the modem does not listen to the port (&D2, &D3).
  if (!PortListened()) return;

  switch (call_.Phase()) {
    case CallPhase::Online:
      break;  // data: PortByteAndWindow's
    case CallPhase::OffHook:
    case CallPhase::Handshake:
      // Any character from the port aborts the handshake.
      EndCall(kResultNoCarrier, "the board (answer aborted)");
      break;
    default:
      CommandByte(b);
      break;
  }
}

// ---- Command mode -----------------------------------------------------

void HayesModem::CommandByte(uint8_t b) {
  if (profile_.Now().echo) path_.Echo(b);
  switch (editor_.Byte(b, profile_.S(3), profile_.S(5))) {
    case AtLineEditor::Outcome::Execute:
      ExecuteLine(editor_.Line());
      break;
    case AtLineEditor::Outcome::TooLong:
      Result(kResultError);
      break;
    case AtLineEditor::Outcome::None:
      break;
  }
}

void HayesModem::ExecuteLine(const std::string& line) {
  std::vector<std::string> shown;
  bool resultGiven = false;
  for (const AtToken& t : TokenizeAtCommand(line)) {
    bool ok = true;
    switch (profile_.Execute(t, shown)) {
      case ModemProfile::Done::Ok:
        break;
      case ModemProfile::Done::Error:
        ok = false;
        break;
      case ModemProfile::Done::InputsChanged:
        ProfileLoaded();
        UpdateInputs();
        break;
      case ModemProfile::Done::NotMine:
        ok = ModemCommand(t, resultGiven);
        break;
    }
    for (const std::string& text : shown) InfoText(text);
    shown.clear();
    if (!ok) {
      Result(kResultError);
      return;
    }
    if (resultGiven) return;
  }
  Result(kResultOk);
}

bool HayesModem::ModemCommand(const AtToken& t, bool& resultGiven) {
  const bool onHook = !call_.OffHook();
  switch (t.letter) {
    case 'A':
      if (!onHook) return false;
      Answer();
      resultGiven = true;
      return true;
    case 'D': {
      // No outgoing line: nothing to dial on.
      if (!onHook) return false;
      const int set = profile_.Now().resultSet;
      Result((set == 2 || set == 4) ? kResultNoDialtone : kResultNoCarrier);
      resultGiven = true;
      return true;
    }
    case 'H':
      if (t.number > 1) return false;
      if (t.number == 0 && !onHook) EndCall(-1, "the board (ATH)");
      return true;
    case 'O':
      if (t.number > 1) return false;
      if (call_.Is(CallPhase::Escaped)) {
        ReturnOnline();
      } else {
        Result(kResultNoCarrier);
      }
      resultGiven = true;
      return true;
    case 'Z':
      if (t.number > 1) return false;
      if (!onHook) EndCall(-1, "the board (ATZ)");
      profile_.Restore();
      ProfileLoaded();
      path_.ResetFlow();
      Result(kResultOk);
      resultGiven = true;
      return true;
    default:
      return false;
  }
}

void HayesModem::Result(int code) {
  if (path_.OwnRoom()) profile_.AppendResult(path_.Own(), code);
}

void HayesModem::InfoText(const std::string& text) {
  if (path_.OwnRoom()) profile_.AppendInfo(path_.Own(), text);
}

// ---- Calls ------------------------------------------------------------

void HayesModem::StopRinging() {
  call_.StopRinging();
  call_.Enter(CallPhase::Idle);
  UpdateInputs();
}

void HayesModem::RingEdge(int64_t now) {
  if (!call_.RingEdge(now)) {
    UpdateInputs();
    return;
  }
  const uint8_t rings = profile_.S(1);
  if (rings < 255) profile_.SetRings(uint8_t(rings + 1));
  Result(kResultRing);
  UpdateInputs();
  if (profile_.S(0) > 0 && profile_.S(1) >= profile_.S(0) && PortListened()) Answer();
}

void HayesModem::Answer() {
  const int64_t now = PcNowUs();
  call_.Answer(now, profile_.S(7));
  UpdateInputs();
  if (line_->CallerPresent()) PickUp(now);
}

void HayesModem::PickUp(int64_t now) {
  line_->Answer();
  call_.PickUp(now, options_.connectTimeMs);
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
  call_.Set(ModemCall::kConnectAt, kPcNever);
  call_.Set(ModemCall::kAnswerGiveUp, kPcNever);
  if (!line_->CallerPresent()) {
    CallerLeftBeforeCarrier();
    return;
  }
  // What came from the caller during the handshake is line noise.
  uint8_t junk[256];
  while (line_->Readable() > 0 && line_->Read(junk, sizeof junk) > 0) {
  }
  const int64_t now = PcNowUs();
  call_.Connect(now);
  editor_.Reset();
  LogEvent("connect at ", options_.connectSpeed, " bps");
  line_->CarrierOn(options_.connectSpeed);
  UpdateInputs();  // carrier first, then the result
  path_.ResetEscape(now, call_);
  Result(profile_.ConnectResult(options_.connectSpeed));
}

// ATO: the held call online again.
void HayesModem::ReturnOnline() {
  call_.Enter(CallPhase::Online);
  path_.ResetEscape(PcNowUs(), call_);
  Result(profile_.ConnectResult(options_.connectSpeed));
}

// Back on hook: the call (or the attempt) is over. resultCode < 0: none.
void HayesModem::EndCall(int resultCode, const char* endedBy) {
  const bool pickedUp = call_.PickedUp();
  if (call_.Carrier()) {
    LogEvent("hang-up by ", endedBy, ", call length ", call_.LengthText(PcNowUs()));
  } else if (pickedUp) {
    LogEvent("call not connected, ended by ", endedBy);
  }
  if (pickedUp) line_->HangUp();
  call_.HangUp();
  path_.EscapeDone();
  editor_.Reset();
  path_.CallEnded();
  UpdateInputs();
  if (resultCode >= 0) Result(resultCode);
}

// The board that sent ATA waits for a carrier until S7 whatever the line
// does, so the modem stays off hook for as long: the next caller is picked
// up at once instead of ringing at a board that does not listen.
void HayesModem::CallerLeftBeforeCarrier() {
  LogEvent("call not connected, ended by the caller");
  line_->HangUp();
  call_.LostBeforeCarrier();
  UpdateInputs();
}

// Silent for the idle limit: he is told why, then the line is dropped as
// if he had hung up. The line sends what it was given before it lets him go.
void HayesModem::IdleHangUp() {
  const int limit = options_.idleLimitMin;
  const std::string text =
      "\r\nNo key for " + std::to_string(limit) + (limit == 1 ? " minute" : " minutes") + ": the line is hung up.\r\n";
  line_->Write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  EndCall(kResultNoCarrier, "the idle limit");
}

bool HayesModem::CallerDrained() const {
  // Held bytes of an escaped call are lost with it.
  return !call_.Is(CallPhase::Online) || line_->Readable() == 0;
}

// ---- Timed work -------------------------------------------------------

// Asked at every device service, a few dozen port polls apart: the call's
// deadlines are one number, the path's own test the rest.
int64_t HayesModem::NextEventUs() const {
  if (lineChanged_ || announcePending_) return 0;
  if (call_.CallerGone() && CallerDrained()) return 0;
  const int64_t t = std::min(call_.Timers().Earliest(), call_.IdleDeadlineUs(options_.idleLimitMin));
  return path_.NextEventUs(t, call_.Is(CallPhase::Online));
}

void HayesModem::Advance(int64_t now) {
  path_.NoteDriver();
  lineChanged_ = false;
  if (announcePending_) {
    announcePending_ = false;
    if (answeredHook_) answeredHook_(line_->Caller());
  }
  const bool present = line_->CallerPresent();
  switch (call_.Phase()) {
    case CallPhase::Idle:
      if (present) {
        call_.StartRinging(now);
        profile_.SetRings(0);
        RingEdge(now);
      }
      break;
    case CallPhase::Ringing:
      if (!present) StopRinging();
      break;
    case CallPhase::OffHook:
      if (present) PickUp(now);
      break;
    case CallPhase::Handshake:
      if (!present) CallerLeftBeforeCarrier();
      break;
    case CallPhase::Online:
    case CallPhase::Escaped:
      if (!present && !call_.CallerGone()) call_.CallerLeft(now);
      break;
  }

  if (call_.At(ModemCall::kNoAnswerAt) <= now && call_.Is(CallPhase::Ringing)) GiveUpRinging();
  if (call_.At(ModemCall::kRingEdge) <= now) RingEdge(now);
  if (call_.At(ModemCall::kConnectAt) <= now) Connect();
  if (call_.At(ModemCall::kAnswerGiveUp) <= now) EndCall(kResultNoCarrier, "the modem (no caller to answer)");
  if (call_.At(ModemCall::kEscapeAt) <= now) {
    call_.Set(ModemCall::kEscapeAt, kPcNever);
    path_.EscapeDone();
    if (call_.Is(CallPhase::Online)) {
      call_.Enter(CallPhase::Escaped);
      editor_.Reset();
      Result(kResultOk);
    }
  }
  if (call_.Carrier() && line_->Readable() > 0) call_.Heard(now);
  if (call_.CallerGone() && (CallerDrained() || now >= call_.At(ModemCall::kGoneDrain)))
    EndCall(kResultNoCarrier, "the caller");
  if (call_.IdleDeadlineUs(options_.idleLimitMin) <= now) IdleHangUp();
  path_.Deliver(now, call_);
  UpdateInputs();
  UpdateSendWindow();
}

// ---- Data path lent to a door -----------------------------------------

bool HayesModem::DoorLineAvailable() {
  DteSide* dte = path_.Dte();
  return dte && call_.Is(CallPhase::Online) && !dte->DriverActive();
}

void HayesModem::DoorHangUp() {
  if (path_.DoorTaken() && !path_.DoorDropped() && call_.OffHook()) EndCall(kResultNoCarrier, "the door");
  UpdateSendWindow();
}
