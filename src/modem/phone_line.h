// The telephone line behind the modem: where calls come from.
//
// A line carries at most one call. A caller arrives (the phone rings), the
// modem answers or he gives up; while the call is up bytes flow both ways
// until either side hangs up. The real line is a TCP listener speaking
// telnet (tcp_line.h); tests plug in a scripted one.
//
// Bytes from the caller are already decoded (no telnet in them); the line
// holds them until the modem takes them, so a modem that is held back by
// the board's flow control holds the caller back in turn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

// What the line tells the modem: something changed, look again. Each call
// comes from the line's own descriptor or timed work, never from inside a
// PhoneLine call; the modem only notes it and looks at the line's state
// from its own work, so it may not call back into the line from here.
class PhoneLineListener {
 public:
  virtual ~PhoneLineListener() = default;
  // A caller arrived, sent bytes, or hung up.
  virtual void LineChanged() = 0;
};

// A line keeps at most this many of the caller's bytes waiting for the
// modem (which takes them at the line's rate) and reads no more from his
// connection until they are taken: a flood never grows memory, and the rest
// waits on his side of the connection. The most a caller usefully types
// ahead is a whole message pasted into the editor: 88 lines of 78
// characters and their line ends are 7,040 bytes, under 8 KiB. More only
// makes his keys reach the board later (8 KiB is 34 s at 2400 bit/s).
//
// When he hangs up, whatever still waits is dropped with the carrier, as a
// modem drops its buffer: the line is free again at once, not after the
// board has read out what nobody is there to see answered.
constexpr size_t kPhoneLineMaxWaiting = 8192;

// What the line knows of the caller on it, for the console and the log;
// empty texts for what is not known.
struct PhoneCaller {
  std::string line;          // how he came: "telnet", "web"
  std::string peer;          // his address and port ("127.0.0.1 port 40312")
  std::string terminalType;  // as his client names it
  std::string charset;       // the character set he is served in: "CP437", "UTF-8"
  bool charsetForced = false;  // chosen by the SysOp's setting, not by the caller's client
};

class PhoneLine;

// One byte of the port's as the line sends it: bytes[0..len); len 0 for a
// byte that must go through WriteByte.
struct PhoneLineByteCode {
  uint8_t bytes[3];
  uint8_t len;
};
static_assert(sizeof(PhoneLineByteCode) == 4);

// Room the line lends the modem's online path for the port's bytes, so that
// most of them cost no call: while next is below end, a byte b whose
// codes[b] has a length may be stored by writing that code's four bytes at
// next (end leaves room for them) and advancing next by its length; it is
// then the line's as if WriteByte had taken it. Every other byte, and every
// byte once the room is full, goes through WriteByte. The line takes what
// was stored into its send buffer before anything else touches that buffer,
// keeps the room within what WriteByte would take without sending or backing
// up, and shuts it (next == end) while no byte may go in this way.
struct PhoneLineSendWindow {
  uint8_t* next = nullptr;
  uint8_t* end = nullptr;
  const PhoneLineByteCode* codes = nullptr;

  // b stored as its code; false when there is no room or b has no code.
  bool Store(uint8_t b) {
    uint8_t* at = next;
    if (at >= end) return false;
    const PhoneLineByteCode& code = codes[b];
    const uint8_t len = code.len;
    if (!len) return false;
    std::memcpy(at, &code, sizeof code);
    next = at + len;
    return true;
  }
};

// Where more than one source feeds the one line (the telnet and the web
// listener), a source asks before it takes a new caller: while another
// source holds the line, the newcomer is told it is busy.
class LineSeizure {
 public:
  virtual ~LineSeizure() = default;
  virtual bool HeldByOther(const PhoneLine* asking) const = 0;
};

class PhoneLine {
 public:
  virtual ~PhoneLine() = default;
  virtual void SetListener(PhoneLineListener* listener) = 0;
  // The line is one of several sources (LineSeizure above).
  virtual void SetSeizure(const LineSeizure* seizure) { (void)seizure; }
  // A caller is on the line (ringing or connected) and has not hung up.
  // One who hangs up before he is answered leaves the line at once; one
  // who hangs up after it stays on it (not present) until HangUp, and what
  // he sent that the modem has not read is gone (Readable is 0).
  virtual bool CallerPresent() const = 0;
  // A caller holds this line, from his arrival (before he may ring, while
  // the line still settles his terminal) until he is let go.
  virtual bool LineTaken() const { return CallerPresent(); }
  // The modem picks up: from now on the caller's bytes count. What he sent
  // before is dropped.
  virtual void Answer() = 0;
  // The handshake is done: carrier is up at this speed. A line that can
  // show the caller how his call goes (the web page) tells him.
  virtual void CarrierOn(int bitsPerSecond) { (void)bitsPerSecond; }
  // The modem hangs up (or the call is over after LineCallerGone): output
  // still buffered goes out first, then the caller is disconnected and the
  // line is free for the next call.
  virtual void HangUp() = 0;
  // Caller bytes waiting, and taking them.
  virtual size_t Readable() const = 0;
  virtual size_t Read(uint8_t* buf, size_t max) = 0;
  // Bytes for the caller; buffered, pushed out by the line's Flush.
  virtual void Write(const uint8_t* data, size_t n) = 0;
  // The caller is not taking what is sent: more output would only pile up.
  virtual bool WriteBackedUp() const = 0;
  // One byte for the caller, then WriteBackedUp: the modem's online path,
  // taken for every byte the port sends, in one call.
  virtual bool WriteByte(uint8_t b) {
    Write(&b, 1);
    return WriteBackedUp();
  }
  // The line's send window (above), or nullptr for a line that has none.
  // The pointer stays valid while the line lives; the modem asks again
  // after the line has told it of a change.
  virtual PhoneLineSendWindow* SendWindow() { return nullptr; }
  // Who is on the line (ringing or connected).
  virtual PhoneCaller Caller() const { return {}; }
};
