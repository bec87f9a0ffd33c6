// A caller for the benchmarks: a telnet client on a TCP connection to the
// board's modem line (or a WebSocket client on its web line), speaking the
// test callers' telnet (support/telnet_client.h), with a record
// of every data byte received, waits for texts and byte counts, and the
// board's own answering habits (one key, its echo, then the next).
//
//   TelnetCaller c;
//   c.Connect(port);
//   c.WaitFor("[Y/N]: ", 10);
//   c.TypeLine("N");
//
// Texts are looked for in the data received after the end of the previous
// match, so a prompt seen once is not found again.
#pragma once

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "support/ssh_client.h"
#include "support/telnet_client.h"

using BenchClock = std::chrono::steady_clock;

// Seconds since an instant, as a double.
double SecondsSince(BenchClock::time_point t0);

class TelnetCaller {
 public:
  TelnetCaller() = default;
  ~TelnetCaller();
  TelnetCaller(const TelnetCaller&) = delete;
  TelnetCaller& operator=(const TelnetCaller&) = delete;

  bool Connect(int port, double timeoutS = 5);
  // The same caller on the board's web line: a WebSocket on /ws of the web
  // port, binary messages both ways (the data arrives as UTF-8 glyphs).
  bool ConnectWeb(int webPort, double timeoutS = 5);
  // The same caller on the board's SSH line (libssh's client): a pty of
  // terminal type term and a shell; the data arrives as the board sends it
  // in that terminal's character set.
  bool ConnectSsh(int sshPort, const char* term = "ansi-bbs", double timeoutS = 10);
  void Close();
  // The board hung up (the connection was closed by the far side).
  bool Closed() const { return closed_; }

  // Send data bytes (a data byte FFh is doubled).
  void Send(std::string_view bytes);
  // Take whatever arrives within the time (one poll and the reads it allows);
  // false when nothing came.
  bool Pump(double timeoutS);

  // Wait until the text has been received; false on time-out or hang-up.
  bool WaitFor(std::string_view text, double timeoutS);
  // Wait for the first of several texts; its index, or -1.
  int WaitForAny(std::initializer_list<std::string_view> texts, double timeoutS);
  // Wait until this many data bytes have been received in all.
  bool WaitForBytes(uint64_t total, double timeoutS);
  // Wait until the board hangs up.
  bool WaitForClose(double timeoutS);

  // Type an answer as a person does: each key once the board has echoed the
  // one before (the board throws away a key typed ahead of its echo), then
  // Enter. Masked answers are echoed as asterisks.
  bool TypeLine(std::string_view text, bool masked = false, double timeoutS = 10);
  // Answer every "PRESS ANY KEY" pause at once until the text comes.
  bool ReadThrough(std::string_view until, double timeoutS, int* pauses = nullptr);
  // Types one key (its bytes) no sooner than gap after lastSend (which
  // becomes this send's time) and waits for its echo: the microseconds from
  // the send to the echo's arrival, or -1 when no echo, or another one,
  // came within 10 s.
  double TimeEcho(std::string_view key, BenchClock::time_point& lastSend, std::chrono::milliseconds gap);

  // Everything received (telnet commands removed).
  const std::string& Data() const { return data_; }
  uint64_t DataBytes() const { return data_.size(); }
  // When the last data bytes arrived.
  BenchClock::time_point LastDataTime() const { return lastData_; }
  // Where the next WaitFor starts looking; moving it to the end forgets the
  // data received so far.
  size_t Mark() const { return scan_; }
  void SkipToEnd() { scan_ = data_.size(); }

 private:
  void Decode(const uint8_t* p, size_t n);

  bool PumpSsh(int ms);

  int fd_ = -1;
  bool closed_ = false;
  bool web_ = false;
  SshClient ssh_;
  bool sshOn_ = false;
  std::string frames_;  // web: received bytes not yet whole frames
  std::string data_;
  size_t scan_ = 0;
  BenchClock::time_point lastData_{};
  TelnetClient telnet_;
};
