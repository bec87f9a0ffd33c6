// The SSH line against telnet on one board, same run: the echo round trip
// at the message editor's line input (1,000 keys each, as echo_latency
// types them), median and 99th percentile; the time from the TCP connect
// to the shell granted and to the board's first byte, beside telnet's
// connect to first byte (the modem's ring, answer and connect time is in
// both and is the same: their difference is what SSH adds); the board's
// CPU time per byte of a 30,000-line message shown over each; and the
// board's resident memory per handshake left waiting (32 connections that
// sent their version string and stopped, before any call).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

#include "support/output_runs.h"

namespace {

constexpr int kKeys = 1000;
constexpr int kWarmUp = 20;
constexpr int kShowings = 3;
constexpr int kWaiting = 32;

struct Echo {
  double median = 0, p99 = 0;
};

Echo Percentiles(std::vector<double> us) {
  std::sort(us.begin(), us.end());
  return {us[us.size() / 2] / 1000, us[size_t(double(us.size()) * 0.99)] / 1000};
}

int Fail(const char* where, const TelnetCaller& c) { return OutputFail("ssh_line", where, c); }

bool Connect(TelnetCaller& c, const BenchBoard& b, bool ssh) {
  return ssh ? c.ConnectSsh(b.SshPort()) : c.Connect(b.Port());
}

// A TCP connection to port that sends the SSH version string and stops.
int StalledHandshake(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || write(fd, "SSH-2.0-bench\r\n", 15) != 15) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

int main() {
  BenchBoard b;
  b.SetUp();
  OutputBoard board = PrepareOutputBoard(b);
  if (!b.Start({"--ssh"})) return 1;

  // Resident memory of waiting handshakes, first: nothing freed by a
  // call before is there to be taken again.
  const long before = b.StatusKb("VmRSS");
  std::vector<int> held;
  for (int i = 0; i < kWaiting; ++i) {
    int fd = StalledHandshake(b.SshPort());
    if (fd >= 0) held.push_back(fd);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const long after = b.StatusKb("VmRSS");
  for (int fd : held) close(fd);
  std::printf("ssh_line: %zu handshakes waiting after their version string: resident %ld kB -> %ld kB\n",
              held.size(), before, after);
  Report("ssh_line", "resident memory per waiting handshake", double(after - before) / double(held.size()), "kB",
         "-", true);

  // Echo, telnet then SSH.
  Echo echo[2];
  for (int ssh = 0; ssh < 2; ++ssh) {
    TelnetCaller c;
    if (!Connect(c, b, ssh) || !LogOn(c, kBenchCaller)) return Fail("log-on", c);
    std::vector<double> us;
    if (const char* where = EchoAtTheEditor(c, kWarmUp, kKeys, us)) return Fail(where, c);
    LogOff(c);
    c.WaitForClose(10);
    echo[ssh] = Percentiles(us);
  }
  std::printf("ssh_line: echo at the message editor's line input, %d keys each, loopback, unpaced\n", kKeys);
  Report("ssh_line", "telnet echo median", echo[0].median, "ms", "-", true);
  Report("ssh_line", "telnet echo p99", echo[0].p99, "ms", "-", true);
  const double target = 1.5 * echo[0].median + 0.5;
  char label[64];
  std::snprintf(label, sizeof label, "<= %.3f ms (1.5 x telnet + 0.5)", target);
  Report("ssh_line", "ssh echo median", echo[1].median, "ms", label, echo[1].median <= target);
  Report("ssh_line", "ssh echo p99", echo[1].p99, "ms", "-", true);

  // Connect to the first byte, and the handshake alone.
  double firstByte[2] = {0, 0}, handshake = 0;
  for (int ssh = 0; ssh < 2; ++ssh) {
    TelnetCaller c;
    auto t0 = BenchClock::now();
    if (!Connect(c, b, ssh)) return Fail("connect", c);
    if (ssh) handshake = SecondsSince(t0) * 1000;
    if (!c.WaitForBytes(1, 30)) return Fail("first byte", c);
    firstByte[ssh] = std::chrono::duration<double, std::milli>(c.LastDataTime() - t0).count();
    if (!LogOn(c, kBenchCaller) || !LogOff(c)) return Fail("log-on after the first byte", c);
    c.WaitForClose(10);
  }
  Report("ssh_line", "ssh handshake (connect to shell granted)", handshake, "ms", "-", true);
  Report("ssh_line", "telnet connect to the board's first byte", firstByte[0], "ms", "-", true);
  Report("ssh_line", "ssh connect to the board's first byte", firstByte[1], "ms", "-", true);
  Report("ssh_line", "what ssh adds to the first byte", firstByte[1] - firstByte[0], "ms", "-", true);

  // CPU per byte of output.
  double nsPerByte[2] = {0, 0};
  for (int ssh = 0; ssh < 2; ++ssh) {
    TelnetCaller c;
    if (!Connect(c, b, ssh) || !LogOn(c, kBenchCaller)) return Fail("log-on for output", c);
    OutputShowings s = ReadMessageOutputOnly(c, b, board.longMessage, kShowings);
    if (!s.ok) return Fail("output", c);
    nsPerByte[ssh] = 1e3 / s.MBPerCpuSecond();
    std::printf("ssh_line: %s: %.1f MB/s median, %.1f MB per CPU second of the board\n", ssh ? "ssh" : "telnet",
                s.MedianMBps(), s.MBPerCpuSecond());
    LogOff(c);
    c.WaitForClose(10);
  }
  Report("ssh_line", "telnet board CPU per byte of output", nsPerByte[0], "ns", "-", true);
  Report("ssh_line", "ssh board CPU per byte of output", nsPerByte[1], "ns", "-", true);
  Report("ssh_line", "ssh over telnet, CPU per byte", nsPerByte[1] / nsPerByte[0], "x", "-", true);

  return 0;
}
