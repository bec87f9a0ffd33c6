// How soon the real board serves the next caller after one hangs up with
// 64 KiB of his keys still on their way to it (telnet and web, the modem's
// usual connect time), and whether page loads and a web call get through
// a crowd of 300 idle connections from one address that reopen as soon as
// they are closed. Prints the figures.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "support/bench_board.h"
#include "support/loopback_client.h"
#include "support/telnet_caller.h"

namespace {

// Seconds from now until a new telnet caller hears the ANSI question,
// calling again a moment after each busy.
double SecondsToNextCaller(int port) {
  const auto t0 = BenchClock::now();
  while (SecondsSince(t0) < 300) {
    TelnetCaller next;
    if (!next.Connect(port)) continue;
    int got = next.WaitForAny({"[Y/N]: ", "busy"}, 30);
    if (got == 0) return SecondsSince(t0);
    next.Close();
    usleep(100000);
  }
  return -1;
}

void HangUpHold(bool web) {
  BenchBoard b;
  b.SetUp();
  if (!b.Start({"--web"})) return;
  double served = -1;
  {
    TelnetCaller c;
    bool ok = web ? c.ConnectWeb(b.WebPort()) : c.Connect(b.Port());
    if (ok && c.WaitFor("[Y/N]: ", 30)) {
      c.Send(std::string(65536, 'x'));
      c.Close();
      served = SecondsToNextCaller(b.Port());
    }
  }
  std::printf("  %-5s 64 KiB typed, then hung up: next caller served after %.2f s\n", web ? "web" : "telnet", served);
}

// 300 idle connections from 127.0.0.1, each reopened as soon as the board
// closes it, while 12 page loads and a web call go through.
void Crowd() {
  BenchBoard b;
  b.SetUp();
  if (!b.Start({"--web"})) return;
  const int port = b.WebPort();
  std::vector<std::unique_ptr<LoopbackClient>> crowd(300);
  int reopened = 0;
  auto hold = [&] {
    for (auto& c : crowd) {
      if (c) {
        c->Read();
        if (!c->Eof()) continue;
        ++reopened;
      }
      c = std::make_unique<LoopbackClient>(port);
      c->Send("GET / HTTP/1.1\r\n");
    }
  };
  for (int i = 0; i < 20; ++i) {
    hold();
    usleep(20000);
  }
  int loaded = 0;
  std::vector<double> times;
  for (int round = 0; round < 12; ++round) {
    hold();
    const auto t0 = BenchClock::now();
    LoopbackClient page(port);
    page.Send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    std::string got;
    while (!page.Eof() && SecondsSince(t0) < 5) {
      pollfd p{page.Fd(), POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) hold();
      got += page.Read();
    }
    if (got.rfind("HTTP/1.1 200 OK\r\n", 0) == 0) {
      ++loaded;
      times.push_back(SecondsSince(t0));
    }
  }
  std::sort(times.begin(), times.end());
  TelnetCaller call;
  bool called = call.ConnectWeb(port) && call.WaitFor("[Y/N]: ", 30);
  hold();
  std::printf("  crowd of 300 idle connections from one address (%d reopened): %d of 12 page loads (median %.1f ms), "
              "web call %s\n",
              reopened, loaded, times.empty() ? -1.0 : 1000 * times[times.size() / 2], called ? "answered" : "not answered");
}

}  // namespace

int main() {
  std::printf("hang_up: the line after a hang-up, and the web port under a crowd\n");
  HangUpHold(false);
  HangUpHold(true);
  Crowd();
  return 0;
}
