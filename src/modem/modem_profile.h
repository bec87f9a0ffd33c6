// The modem's profile: its settings and S registers, the result codes and
// their texts, and the commands that only set or show them.
//
// ATZ brings back the stored profile and &W stores the current one (the
// ring count S1 is the call's and stays as it is); &F loads the factory
// defaults. Results are numeric ("10\r") or verbal (CR LF text CR LF) as V
// says, and none at all with Q1.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "modem/at_command.h"

enum ModemResult {
  kResultOk = 0,
  kResultConnect = 1,
  kResultRing = 2,
  kResultNoCarrier = 3,
  kResultError = 4,
  kResultConnect1200 = 5,
  kResultNoDialtone = 6,
  kResultConnect2400 = 10,
  kResultConnect4800 = 11,
  kResultConnect9600 = 12,
};

// The verbal form of a result code.
const char* ModemResultText(int code);

class ModemProfile {
 public:
  static constexpr int kRegisters = 38;

  // What ATZ restores and &W stores.
  struct Settings {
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
  static Settings Factory();

  ModemProfile();

  const Settings& Now() const { return now_; }
  uint8_t S(int n) const { return now_.s[n]; }
  // The ring count (S1) of the call ringing now.
  void SetRings(uint8_t n) { now_.s[1] = n; }
  // ATZ and &D3: the stored profile back.
  void Restore() { Load(stored_); }

  // What a profile command did.
  enum class Done {
    Ok,
    Error,
    NotMine,        // the modem's own command (A, D, H, O, Z)
    InputsChanged,  // ok, and the levels driven into the port may differ
  };
  // One command of a line; the texts it shows (S?, I, &V) are added to shown.
  Done Execute(const AtToken& t, std::vector<std::string>& shown);

  // A result code or an information text for the port, framed as the
  // profile says, added to out.
  void AppendResult(std::string& out, int code) const;
  void AppendInfo(std::string& out, std::string_view text) const;
  // The CONNECT result for a speed, as the result set X reports it.
  int ConnectResult(int bitsPerSecond) const;

 private:
  void Load(const Settings& from);

  Settings now_;
  Settings stored_;
  int selected_ = 0;  // the register "=" and "?" act on
};
