// A Hayes-command modem between a serial port and a telephone line.
//
// Command mode: AT command lines with echo (E), numeric or verbal result
// codes (V), quiet mode (Q), result sets (X), S registers, &C, &D, &F, &W,
// Z, A/ to repeat. Numeric results are the digits and CR ("10\r"); verbal
// ones CR LF text CR LF. There is no outgoing line, so dialling finds no
// dial tone.
//
// Calls: an incoming call rings (RI on about 2 s, off 4 s, "RING" at each
// ring) until answered by ATA or by S0 rings, or until the caller gives
// up; after a minute unanswered he is told so and let go. After the connect time carrier comes on (DCD) and CONNECT with the
// connect speed is reported. Online, bytes pass both ways; with an escape
// character set (ATS2=43), "+++" between guard times returns to command
// mode with the call held (ATO goes back).
// DTR dropping hangs up (&D2); a caller hanging up drops carrier once all
// his bytes have reached the port, and NO CARRIER is reported. A caller who
// sends nothing for the idle limit is hung up on the same way.
//
// Towards the port a byte is delivered only while its receive register is
// empty; the caller's data also waits while the board has stopped the flow
// with XOFF (XON resumes), the modem's own echo and results do not. A stop
// that no XON follows within a second ends by itself: the board's driver
// answers its own XOFF within milliseconds, so a longer one is a data byte
// 13h the board sent (a PC glyph in a screen), which must not freeze the
// caller's keys. The caller's data comes no faster than ten bit times of
// the connect speed a byte, always; echo and results too on a paced line.
// XON and XOFF from the port are flow control, never data.
//
// Door line: while the call is up and the board has closed the port with
// DTR held, the caller's data path can be lent to a door run (door_line.h)
// and given back afterwards.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "modem/deadline_set.h"
#include "modem/door_line.h"
#include "modem/dte_side.h"
#include "modem/modem_options.h"
#include "modem/phone_line.h"
#include "pc/machine.h"
#include "pc/uart.h"

class HayesModem : public SerialWire, public PcDevice, public DoorLine, public PhoneLineListener {
 public:
  HayesModem(const ModemOptions& options, PhoneLine* line);
  ~HayesModem() override;

  // Plug the modem into a port (nullptr unplugs). Its status lines are
  // driven at once and its DTR taken as it is.
  void AttachDte(DteSide* dte);
  DteSide* Dte() const { return dte_; }

  // SerialWire: what the port sends.
  void TxByte(uint8_t b) override;
  void ControlLines(bool dtr, bool rts) override;

  // PcDevice
  int64_t NextEventUs() const override;
  void Advance(int64_t nowUs) override;

  // DoorLine
  bool DoorLineAvailable() override;
  void DoorTake() override;
  void DoorRelease() override;
  size_t DoorReadable() override;
  size_t DoorRead(uint8_t* buf, size_t max) override;
  void DoorWrite(const uint8_t* data, size_t n) override;
  bool DoorWriteBackedUp() override;
  bool DoorLineDropped() override { return doorDropped_; }
  void DoorHangUp() override;

  // PhoneLineListener: the line's send window may have moved (another
  // source holds the line): shut until the modem's own work asks again.
  void LineChanged() override {
    lineChanged_ = true;
    send_ = &shut_;
  }

  // Called (from the modem's timed work) once the modem has picked up a
  // caller, with what the line knows of him: the platform shows it.
  void SetAnsweredHook(std::function<void(const PhoneCaller&)> hook) { answeredHook_ = std::move(hook); }

  // Inspection.
  bool Carrier() const { return carrier_; }
  bool RingIndicator() const { return ri_; }
  bool OnlineData() const { return state_ == State::Online; }
  uint8_t Register(int n) const { return (n >= 0 && n < kRegisters) ? s_[n] : 0; }

  static constexpr int kRegisters = 38;

 private:
  enum class State { Idle, Answering, Online, OnlineCommand };

  // The settings that ATZ restores and &W stores.
  struct Profile {
    bool echo = true;
    bool verbose = true;
    bool quiet = false;
    int speaker = 1;
    int volume = 2;
    int resultSet = 4;
    int dcdMode = 1;  // &C: 0 DCD always on, 1 DCD follows carrier
    int dtrMode = 2;  // &D: 0 ignore, 1 command mode, 2 hang up, 3 hang up and reset
    uint8_t s[kRegisters] = {};
  };
  static Profile FactoryProfile();
  void LoadProfile(const Profile& p);
  Profile CurrentProfile() const;

  // A byte from the port that does not go straight into the send window.
  [[gnu::noinline]] void PortByteAndWindow(uint8_t b);
  void PortByte(uint8_t b);
  // Open the line's send window to the port's bytes while a byte online
  // needs nothing of the modem: no door, no escape character, the port
  // listened to, CTS driven on and current. Run at the end of the modem's
  // every entry point but the window's own path.
  void UpdateSendWindow();

  // Command mode.
  void CommandByte(uint8_t b);
  void ExecuteLine(const std::string& line);
  bool ExecuteCommand(const std::string& line, size_t& i, bool& resultPending);
  void Result(int code);
  void InfoText(const std::string& text);
  void Echo(uint8_t b);

  // Calls.
  void StartRinging();
  void StopRinging();
  void RingEdge(int64_t now);
  void Answer();
  void PickUp(int64_t now);
  void GiveUpRinging();
  void Connect();
  // endedBy names who ended it for the caller log ("the caller", "the board (...)").
  void EndCall(int resultCode, const char* endedBy);
  void ReturnOnline();
  void DtrDropped();
  void UpdateInputs();
  // The status lines, with the line's backed-up state already known.
  void DriveInputs(bool lineBackedUp);
  void ResetFlow();

  // Data towards the port.
  bool ByteWaiting() const;
  bool DeliverableWaiting() const;
  bool NextBytePaced() const;
  bool TakeByte(uint8_t& b);
  void DeliverToPort(int64_t now);
  int64_t ByteTimeUs() const;
  bool CallerDrained() const;
  int64_t IdleDeadlineUs() const;

  ModemOptions options_;
  PhoneLine* line_;
  // The line's send window while open, shut_ (never open) otherwise.
  PhoneLineSendWindow shut_;
  PhoneLineSendWindow* send_ = &shut_;
  DteSide* dte_ = nullptr;

  State state_ = State::Idle;
  Profile stored_;
  bool echo_ = true, verbose_ = true, quiet_ = false;
  int speaker_ = 1, volume_ = 2, resultSet_ = 4, dcdMode_ = 1, dtrMode_ = 2;
  uint8_t s_[kRegisters] = {};
  int selectedRegister_ = 0;

  // Command line being typed: 0 waiting for A, 1 after A, 2 after AT.
  int lineState_ = 0;
  std::string cmd_;
  bool cmdOverflow_ = false;
  std::string lastCmd_;

  // Port lines.
  bool dtr_ = false;
  bool carrier_ = false;
  bool ri_ = false;
  uint8_t lastInputs_ = 0;  // CTS, DSR, RI, DCD as last driven, 0 before the first time
  // A level other than CTS may differ from lastInputs_ (a profile loaded):
  // the next byte online drives them all.
  bool inputsStale_ = false;
  bool xoff_ = false;           // the board has stopped the flow towards it
  int64_t xoffEndsUs_ = kPcNever;  // ... until then at the latest
  bool driverWasActive_ = false;

  // The modem's timed work, each kPcNever while not pending.
  enum Timer {
    kNoAnswerAt,    // ringing unanswered this long: the caller is let go
    kRingEdge,      // next RI change
    kConnectAt,     // handshake done, carrier comes on
    kAnswerGiveUp,  // off hook with nobody calling: S7
    kGoneDrain,     // the caller hung up: carrier drops by then at the latest
    kEscapeAt,      // "+++" and its guard time after: command mode
    kTimers
  };
  DeadlineSet<kTimers> timers_;

  // Ringing and answering.
  bool ringing_ = false;
  bool lineAnswered_ = false;  // the line's caller has been picked up
  int64_t connectedAtUs_ = 0;  // carrier came on: the call's length counts from here

  // Last time the caller was heard (a byte from him, or during a door run
  // a byte either way); the idle limit counts from it.
  int64_t heardUs_ = 0;

  // The caller hung up; carrier drops once his bytes are delivered (or at
  // timers_[kGoneDrain]).
  bool callerGone_ = false;

  // Escape to command mode: "+++" with the guard time before and after
  // (timers_[kEscapeAt]).
  int escapeCount_ = 0;
  int64_t lastTxUs_ = 0;

  std::function<void(const PhoneCaller&)> answeredHook_;
  bool announcePending_ = false;

  // The line has news; looked at in Advance.
  bool lineChanged_ = false;

  // Bytes for the port: results and echo (caller data comes from the line).
  std::string toPort_;
  size_t toPortOff_ = 0;
  int64_t nextDeliverUs_ = 0;

  // The data path is lent to a door; the call ended since.
  bool doorTaken_ = false;
  bool doorDropped_ = false;
};
