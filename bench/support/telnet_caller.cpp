/*
 * Drives one caller's connection over telnet, WebSocket or SSH and gathers what it receives in
 * data_. A Connect method picks the transport, and Send and Pump then branch on web_ and sshOn_.
 * The waiting methods call Pump until data_ satisfies them, the deadline passes or closed_ is set.
 * Text searches share scan_, which moves past each match, while byte counts run from the start of
 * the connection.
 */
#include "support/telnet_caller.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "support/loopback_client.h"

namespace {

// What is left of a time budget, in whole milliseconds for poll.
int MsLeft(BenchClock::time_point deadline) {
  // Truncates, so with less than a millisecond left this gives 0, which the waiting loops take as
  // time up.
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - BenchClock::now()).count();
  return left < 0 ? 0 : int(left);
}

BenchClock::time_point Deadline(double seconds) {
  return BenchClock::now() + std::chrono::microseconds(int64_t(seconds * 1e6));
}

}  // namespace

double SecondsSince(BenchClock::time_point t0) { return std::chrono::duration<double>(BenchClock::now() - t0).count(); }

TelnetCaller::~TelnetCaller() { Close(); }

// Retries every 20 ms until the deadline, so a listener that is still starting up can be reached.
// At least one attempt is made, even with a zero timeout.
bool TelnetCaller::Connect(int port, double timeoutS) {
  Close();
  closed_ = false;
  web_ = false;
  frames_.clear();
  data_.clear();
  scan_ = 0;
  telnet_ = TelnetClient();
  auto deadline = Deadline(timeoutS);
  for (;;) {
    // Each attempt gets a new socket, since one whose connect failed cannot be portably reused.
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) break;
    close(fd_);
    fd_ = -1;
    if (MsLeft(deadline) == 0) return false;
    usleep(20000);
  }
  int one = 1;
  // Sends single keys at once instead of holding them back to be merged, which would distort echo
  // times.
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // Set after connect, so that connect itself blocks; from here on Pump's recv must return when
  // the socket is empty.
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
  return true;
}

bool TelnetCaller::ConnectWeb(int webPort, double timeoutS) {
  if (!Connect(webPort, timeoutS)) return false;
  std::string request = wsclient::UpgradeRequest(webPort);
  if (send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size())) return false;
  // The time allowed starts afresh here, so the whole call can take about twice timeoutS.
  auto deadline = Deadline(timeoutS);
  std::string head;
  while (head.find("\r\n\r\n") == std::string::npos) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, MsLeft(deadline)) <= 0) return false;
    char c;
    // One byte at a time: the frames behind the head stay for Pump.
    if (recv(fd_, &c, 1, 0) != 1) return false;
    head += c;
  }
  web_ = head.rfind("HTTP/1.1 101 ", 0) == 0;
  return web_;
}

bool TelnetCaller::ConnectSsh(int sshPort, const char* term, double timeoutS) {
  Close();
  closed_ = false;
  web_ = false;
  data_.clear();
  scan_ = 0;
  if (!ssh_.Connect(sshPort, term, timeoutS)) return false;
  sshOn_ = true;
  fd_ = ssh_.Fd();
  return true;
}

void TelnetCaller::Close() {
  if (sshOn_) {
    ssh_.Close();
    sshOn_ = false;
    // The descriptor came from ssh_, so it is forgotten here to keep the close below from closing
    // it again.
    fd_ = -1;
  }
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

// What the channel holds or the socket brings within ms.
bool TelnetCaller::PumpSsh(int ms) {
  // Data already held in the channel would not make the socket readable, so poll is skipped when
  // some is waiting.
  if (!ssh_.Waiting()) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return false;
  }
  const bool any = ssh_.Read(data_);
  if (any) lastData_ = BenchClock::now();
  // Checked after the read, so the last output before a hang-up is still kept.
  if (ssh_.Ended()) closed_ = true;
  return any;
}

void TelnetCaller::Send(std::string_view bytes) {
  if (fd_ < 0) return;
  if (sshOn_) {
    if (!ssh_.Write(bytes)) closed_ = true;
    return;
  }
  std::string out;
  if (web_) {
    out = wsclient::MaskedFrame(2, bytes);
  } else {
    out = TelnetClient::Escape(bytes);
  }
  size_t done = 0;
  // The socket is non-blocking and may accept part of the bytes. When it is full, the loop waits
  // up to 100 ms for room and tries again, with no overall time limit.
  while (done < out.size()) {
    ssize_t n = send(fd_, out.data() + done, out.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += size_t(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd p{fd_, POLLOUT, 0};
      poll(&p, 1, 100);
    } else {
      closed_ = true;
      return;
    }
  }
}

void TelnetCaller::Decode(const uint8_t* p, size_t n) {
  if (web_) {
    // A read can end in mid-frame; the unfinished tail stays in frames_ for the next call. Opcode
    // 2 is a binary message and 8 a close.
    frames_.append(reinterpret_cast<const char*>(p), n);
    for (const auto& f : wsclient::TakeFrames(frames_)) {
      if (f.opcode == 2) data_ += f.payload;
      if (f.opcode == 8) closed_ = true;
    }
    return;
  }
  std::string replies;
  // Data bytes are added to data_, while answers to telnet commands gather in replies and go
  // straight back.
  telnet_.Take(p, n, data_, replies);
  if (!replies.empty() && send(fd_, replies.data(), replies.size(), MSG_NOSIGNAL) != ssize_t(replies.size()))
    closed_ = true;
}

bool TelnetCaller::Pump(double timeoutS) {
  if (fd_ < 0 || closed_) return false;
  // Rounds up so that a short positive wait does not turn into a plain check: 0.0004 s becomes 1
  // ms.
  int ms = timeoutS <= 0 ? 0 : int(timeoutS * 1000 + 0.999);
  if (sshOn_) return PumpSsh(ms);
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, ms) <= 0) return false;
  bool any = false;
  uint8_t buf[65536];
  for (;;) {
    ssize_t n = recv(fd_, buf, sizeof buf, 0);
    if (n > 0) {
      size_t before = data_.size();
      Decode(buf, size_t(n));
      // Telnet commands alone leave the time untouched, so TimeEcho measures to the arrival of
      // data.
      if (data_.size() != before) lastData_ = BenchClock::now();
      any = true;
      // A read that does not fill the buffer has most likely emptied the socket, which saves
      // another recv.
      if (size_t(n) < sizeof buf) break;
    } else if (n == 0) {
      closed_ = true;
      break;
    } else {
      if (errno != EAGAIN && errno != EINTR) closed_ = true;
      break;
    }
  }
  return any;
}

int TelnetCaller::WaitForAny(std::initializer_list<std::string_view> texts, double timeoutS) {
  auto deadline = Deadline(timeoutS);
  // Each pass looks only where a text could end in the bytes new since the
  // last pass, so a long output is searched once, not once per read.
  size_t searched = 0;
  for (;;) {
    size_t best = std::string::npos;
    int which = -1, i = 0;
    for (std::string_view t : texts) {
      // Steps back by the text's length less one to catch a match split between reads: with 100
      // bytes searched and a 5-byte text, the search starts at 96.
      size_t from = searched > t.size() ? searched + 1 - t.size() : 0;
      size_t at = data_.find(t, std::max(scan_, from));
      // The earliest match wins, whatever the order of the list; at the same position the text
      // listed first is kept.
      if (at != std::string::npos && (best == std::string::npos || at < best)) {
        best = at;
        which = i;
      }
      ++i;
    }
    if (which >= 0) {
      scan_ = best + texts.begin()[which].size();
      return which;
    }
    searched = data_.size();
    // Tested after the search, so a text that arrived just before the hang-up is still found. On
    // failure scan_ stays where it was.
    if (closed_) return -1;
    int ms = MsLeft(deadline);
    if (ms == 0) return -1;
    Pump(ms / 1000.0);
  }
}

bool TelnetCaller::WaitFor(std::string_view text, double timeoutS) { return WaitForAny({text}, timeoutS) == 0; }

bool TelnetCaller::WaitForBytes(uint64_t total, double timeoutS) {
  auto deadline = Deadline(timeoutS);
  // The total counts from the start of the connection, so callers add what they expect to
  // DataBytes() taken beforehand.
  while (data_.size() < total) {
    if (closed_) return false;
    int ms = MsLeft(deadline);
    if (ms == 0) return false;
    Pump(ms / 1000.0);
  }
  return true;
}

double TelnetCaller::TimeEcho(std::string_view key, BenchClock::time_point& lastSend, std::chrono::milliseconds gap) {
  std::this_thread::sleep_until(lastSend + gap);
  uint64_t before = DataBytes();
  auto t0 = BenchClock::now();
  lastSend = t0;
  Send(key);
  // The echo must begin exactly where data_ ended before the send; other output arriving first
  // makes the result -1. scan_ does not move, so a later WaitFor can still match these bytes.
  if (!WaitForBytes(before + key.size(), 10) || data_.compare(before, key.size(), key) != 0) return -1;
  return std::chrono::duration<double, std::micro>(lastData_ - t0).count();
}

bool TelnetCaller::WaitForClose(double timeoutS) {
  auto deadline = Deadline(timeoutS);
  while (!closed_) {
    int ms = MsLeft(deadline);
    if (ms == 0) return false;
    Pump(ms / 1000.0);
  }
  return true;
}

bool TelnetCaller::TypeLine(std::string_view text, bool masked, double timeoutS) {
  for (char c : text) {
    Send(std::string_view(&c, 1));
    char echo = masked ? '*' : c;
    // Each match moves scan_ past the echo, so the second of two equal letters needs an echo of
    // its own. The timeout applies to each key, not the whole line.
    if (!WaitFor(std::string_view(&echo, 1), timeoutS)) return false;
  }
  Send("\r");
  return !closed_;
}

bool TelnetCaller::ReadThrough(std::string_view until, double timeoutS, int* pauses) {
  auto deadline = Deadline(timeoutS);
  for (;;) {
    // One deadline covers the whole text, however many pauses are answered on the way.
    double left = std::chrono::duration<double>(deadline - BenchClock::now()).count();
    if (left <= 0) return false;
    int which = WaitForAny({until, "PRESS ANY KEY TO CONTINUE>"}, left);
    if (which < 0) return false;
    if (which == 0) return true;
    // Adds to the caller's count without resetting it.
    if (pauses) ++*pauses;
    Send("\r");
  }
}
