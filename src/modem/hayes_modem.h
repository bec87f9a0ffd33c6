// A Hayes-command modem between a serial port and a telephone line.
//
// Command mode: AT command lines with echo (E), numeric or verbal result
// codes (V), quiet mode (Q), result sets (X), S registers, &C, &D, &F, &W,
// Z, A/ to repeat (at_command.h reads them, modem_profile.h holds what they
// set). There is no outgoing line, so dialling finds no dial tone.
//
// Calls (call_state.h): an incoming call rings (RI on about 2 s, off 4 s,
// "RING" at each ring) until answered by ATA or by S0 rings, or until the
// caller gives up; after a minute unanswered he is told so and let go.
// After the connect time carrier comes on (DCD) and CONNECT with the
// connect speed is reported. Online, bytes pass both ways (online_path.h);
// with an escape character set (ATS2=43), "+++" between guard times
// returns to command mode with the call held (ATO goes back).
// DTR dropping hangs up (&D2); a caller hanging up drops carrier once all
// his bytes have reached the port, and NO CARRIER is reported. A caller who
// sends nothing for the idle limit is told so in one line and hung up on
// the same way.
//
// Door line: while the call is up and the board has closed the port with
// DTR held, the caller's data path can be lent to a door run (door_line.h)
// and given back afterwards.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "modem/at_command.h"
#include "modem/call_state.h"
#include "modem/door_line.h"
#include "modem/dte_side.h"
#include "modem/modem_options.h"
#include "modem/modem_profile.h"
#include "modem/online_path.h"
#include "modem/phone_line.h"
#include "pc/machine.h"
#include "pc/serial_wire.h"

class HayesModem : public SerialWire, public PcDevice, public DoorLine, public PhoneLineListener {
 public:
  HayesModem(const ModemOptions& options, PhoneLine* line);
  ~HayesModem() override;

  // Plug the modem into a port (nullptr unplugs). Its status lines are
  // driven at once and its DTR taken as it is.
  void AttachDte(DteSide* dte);
  DteSide* Dte() const { return path_.Dte(); }

  // SerialWire: what the port sends.
  void TxByte(uint8_t b) override;
  void ControlLines(bool dtr, bool rts) override;

  // PcDevice
  int64_t NextEventUs() const override;
  void Advance(int64_t nowUs) override;

  // DoorLine
  bool DoorLineAvailable() override;
  void DoorTake() override {
    path_.DoorTake(call_.Carrier());
    UpdateSendWindow();
  }
  void DoorRelease() override {
    path_.DoorRelease();
    UpdateSendWindow();
  }
  size_t DoorReadable() override { return path_.DoorReadable(); }
  // Bytes either way during a door run keep the call from the idle limit.
  size_t DoorRead(uint8_t* buf, size_t max) override {
    const size_t n = path_.DoorRead(buf, max);
    if (n) call_.Heard(PcNowUs());
    return n;
  }
  void DoorWrite(const uint8_t* data, size_t n) override {
    if (path_.DoorWrite(data, n)) call_.Heard(PcNowUs());
  }
  bool DoorWriteBackedUp() override { return line_->WriteBackedUp(); }
  bool DoorLineDropped() override { return path_.DoorDropped(); }
  void DoorHangUp() override;

  // PhoneLineListener: the line's send window may have moved (another
  // source holds the line): shut until the modem's own work asks again.
  void LineChanged() override {
    lineChanged_ = true;
    path_.ShutWindow();
  }

  // Called (from the modem's timed work) once the modem has picked up a
  // caller, with what the line knows of him: the platform shows it.
  void SetAnsweredHook(std::function<void(const PhoneCaller&)> hook) { answeredHook_ = std::move(hook); }

  // Inspection.
  bool Carrier() const { return call_.Carrier(); }
  bool RingIndicator() const { return call_.Ri(); }
  bool OnlineData() const { return call_.Is(CallPhase::Online); }
  uint8_t Register(int n) const { return (n >= 0 && n < kRegisters) ? profile_.S(n) : 0; }

  static constexpr int kRegisters = ModemProfile::kRegisters;

 private:
  // A byte from the port that does not go straight into the send window.
  [[gnu::noinline]] void PortByteAndWindow(uint8_t b);
  [[gnu::noinline]] void PortByte(uint8_t b);
  // The port's bytes are listened to: DTR on, or &D0/&D1.
  bool PortListened() const { return dtr_ || profile_.Now().dtrMode < 2; }
  // Run at the end of the modem's every entry point but the window's own path.
  void UpdateSendWindow() {
    path_.UpdateSendWindow(call_.Is(CallPhase::Online) && profile_.S(2) > 127 && PortListened());
  }

  // Command mode.
  void CommandByte(uint8_t b);
  void ExecuteLine(const std::string& line);
  // One of the modem's own commands (A D H O Z); false for an error.
  // resultGiven: it has given the line's result, the rest is not looked at.
  bool ModemCommand(const AtToken& t, bool& resultGiven);
  void Result(int code);
  void InfoText(const std::string& text);

  // Calls.
  void StopRinging();
  void RingEdge(int64_t now);
  void Answer();
  void PickUp(int64_t now);
  void GiveUpRinging();
  void Connect();
  void CallerLeftBeforeCarrier();
  void ReturnOnline();
  void IdleHangUp();
  // endedBy names who ended it for the caller log ("the caller", "the board (...)").
  void EndCall(int resultCode, const char* endedBy);
  void DtrDropped();
  void UpdateInputs();
  void ProfileLoaded();
  bool CallerDrained() const;

  ModemOptions options_;
  PhoneLine* line_;
  ModemProfile profile_;
  AtLineEditor editor_;
  ModemCall call_;
  OnlinePath path_;

  bool dtr_ = false;
  std::function<void(const PhoneCaller&)> answeredHook_;
  bool announcePending_ = false;
  // The line has news; looked at in Advance.
  bool lineChanged_ = false;
};
