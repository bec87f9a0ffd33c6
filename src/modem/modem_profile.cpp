// The modem's settings and S registers, its result texts, and the commands
// that set and show them.
#include "modem/modem_profile.h"

#include <cstdio>

namespace {

// In range [0, max] (a missing number reads as 0, which always is).
bool InRange(const AtToken& t, int max) { return t.number <= max; }

}  // namespace

// A code without a case reads as "ERROR", so a new ModemResult value needs its text here too.
const char* ModemResultText(int code) {
  switch (code) {
    case kResultOk: return "OK";
    case kResultConnect: return "CONNECT";
    case kResultRing: return "RING";
    case kResultNoCarrier: return "NO CARRIER";
    case kResultError: return "ERROR";
    case kResultConnect1200: return "CONNECT 1200";
    case kResultNoDialtone: return "NO DIALTONE";
    case kResultConnect2400: return "CONNECT 2400";
    case kResultConnect4800: return "CONNECT 4800";
    case kResultConnect9600: return "CONNECT 9600";
    default: return "ERROR";
  }
}

// Registers not set here stay 0 from the initializer of Settings, among them S0, so the modem does
// not answer by itself until S0 is set.
ModemProfile::Settings ModemProfile::Factory() {
  Settings p;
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
  // 50 fiftieths make one second: the escape guard multiplies by 20000 us, giving 1000000.
  p.s[12] = 50;  // escape guard time, 1/50 s
  return p;
}

// Load reads the ring count out of now_, which is already built with zeroed registers because it
// is declared before stored_.
ModemProfile::ModemProfile() : stored_(Factory()) { Load(stored_); }

// Replaces every setting except S1, which counts the rings of the present call, and points "=" and
// "?" back at S0.
void ModemProfile::Load(const Settings& from) {
  const uint8_t rings = now_.s[1];
  now_ = from;
  now_.s[1] = rings;
  selected_ = 0;
}

// Each case checks its number before it changes anything, so a command that returns Error leaves
// the profile as it was. Commands earlier on the same line keep their effect.
ModemProfile::Done ModemProfile::Execute(const AtToken& t, std::vector<std::string>& shown) {
  const int n = t.number;
  if (t.prefix == '&') {
    switch (t.letter) {
      case 'C':
        if (!InRange(t, 1)) return Done::Error;
        now_.dcdMode = n;
        return Done::InputsChanged;
      case 'D':
        if (!InRange(t, 3)) return Done::Error;
        now_.dtrMode = n;
        // Plain Ok, unlike &C: the DTR mode decides how the modem treats the port's DTR, not a
        // level it drives.
        return Done::Ok;
      case 'F':
        if (!InRange(t, 0)) return Done::Error;
        // stored_ is left alone, so ATZ after AT&F still brings back what &W saved.
        Load(Factory());
        return Done::InputsChanged;
      case 'W':
        // &W0 and &W1 write the same single stored profile.
        if (!InRange(t, 1)) return Done::Error;
        stored_ = now_;
        stored_.s[1] = 0;
        return Done::Ok;
      case 'V': {
        char text[96];
        std::snprintf(text, sizeof text, "E%d L%d M%d Q%d V%d X%d &C%d &D%d", now_.echo, now_.volume, now_.speaker,
                      now_.quiet, now_.verbose, now_.resultSet, now_.dcdMode, now_.dtrMode);
        shown.emplace_back(text);
        std::string regs;
        // Only S0 to S12 are listed, as "S02:128"; the higher registers can still be read one at a
        // time with "?".
        for (int r = 0; r <= 12; ++r) {
          char one[12];
          std::snprintf(one, sizeof one, "%sS%02d:%03d", r ? " " : "", r, now_.s[r]);
          regs += one;
        }
        shown.push_back(regs);
        return Done::Ok;
      }
      // Accepted with 0 to 9 and without effect, so a setup string that contains them does not end
      // in ERROR.
      case 'B': case 'G': case 'J': case 'K': case 'L': case 'M': case 'P':
      case 'Q': case 'R': case 'S': case 'T': case 'X': case 'Y':
        return InRange(t, 9) ? Done::Ok : Done::Error;
      default:
        return Done::Error;
    }
  }
  if (t.prefix != 0) return t.letter && InRange(t, 255) ? Done::Ok : Done::Error;

  switch (t.letter) {
    case 'E':
    case 'V':
    case 'Q': {
      if (!InRange(t, 1)) return Done::Error;
      // One reference serves all three letters. A missing number reads as 0, so ATE turns the echo
      // off just as ATE0 does.
      bool& flag = t.letter == 'E' ? now_.echo : t.letter == 'V' ? now_.verbose : now_.quiet;
      flag = n == 1;
      return Done::Ok;
    }
    case 'M':
      if (!InRange(t, 3)) return Done::Error;
      now_.speaker = n;
      return Done::Ok;
    case 'L':
      if (!InRange(t, 3)) return Done::Error;
      now_.volume = n;
      return Done::Ok;
    case 'X':
      if (!InRange(t, 4)) return Done::Error;
      now_.resultSet = n;
      return Done::Ok;
    case 'I':
      if (!InRange(t, 9)) return Done::Error;
      // The other numbers up to 9 show no text and still succeed.
      if (n == 0) shown.emplace_back("2400");
      if (n == 3) shown.emplace_back("Telnet line modem");
      return Done::Ok;
    case 'B':
    case 'C':
    case 'N':
    case 'P':
    case 'T':
    case 'W':
    case 'Y':
      // Accepted and meaningless on this line.
      return InRange(t, 9) ? Done::Ok : Done::Error;
    case 'S':
      // The second test is the one that protects the array: S37 is the last register, and S38 is
      // an error.
      if (!InRange(t, 255) || n >= kRegisters) return Done::Error;
      // The choice outlasts this command: S2=43 works as S selecting register 2 and "=" storing 43
      // in it, and a later "?" alone shows S2 again.
      selected_ = n;
      return Done::Ok;
    case '=':
      if (!InRange(t, 255)) return Done::Error;
      // The range check above keeps the cast from cutting a value: 255 fits, 256 is refused.
      now_.s[selected_] = uint8_t(n);
      return Done::Ok;
    case '?': {
      char text[8];
      std::snprintf(text, sizeof text, "%03d", now_.s[selected_]);
      shown.emplace_back(text);
      return Done::Ok;
    }
    case 'A':
    case 'D':
    case 'H':
    case 'O':
    case 'Z':
      // These act on the call or need the modem itself, so they are handed back to the caller with
      // nothing changed here.
      return Done::NotMine;
    default:
      return Done::Error;
  }
}

// S3 and S4 are read afresh each time, so a changed register frames the next result. Code 3 goes
// out as "3" and CR in numeric form, without a line feed.
void ModemProfile::AppendResult(std::string& out, int code) const {
  if (now_.quiet) return;
  const char cr = char(now_.s[3]), lf = char(now_.s[4]);
  if (now_.verbose) {
    out += {cr, lf};
    out += ModemResultText(code);
    out += {cr, lf};
  } else {
    out += std::to_string(code);
    out.push_back(cr);
  }
}

// Not silenced by Q1, unlike a result: a text that was asked for is shown anyway. Numeric mode
// drops only the leading CR LF.
void ModemProfile::AppendInfo(std::string& out, std::string_view text) const {
  const char cr = char(now_.s[3]), lf = char(now_.s[4]);
  if (now_.verbose) out += {cr, lf};
  out += text;
  out += {cr, lf};
}

// Tested from the fastest down, so a speed gets the highest code it reaches: 4800 fails the first
// test and gives 11. 300 has no code of its own and reports plain CONNECT, as every speed does
// with X0.
int ModemProfile::ConnectResult(int bps) const {
  if (now_.resultSet == 0) return kResultConnect;
  if (bps >= 9600) return kResultConnect9600;
  if (bps >= 4800) return kResultConnect4800;
  if (bps >= 2400) return kResultConnect2400;
  if (bps >= 1200) return kResultConnect1200;
  return kResultConnect;
}
