// Scale: how long the operations that walk a whole file take as the files
// grow. The log-on search for the last caller on file and the player list
// with 1,000, 10,000 and 100,000 callers in USERS.QFD, the search beside a
// plain pread scan of the same file; saving a message with 3,000 and 30,000
// lines already in MSGTEXT.QFD. Each over loopback telnet, unpaced, timed
// from the arrival at the board of the Enter that starts it (sent once the
// line's byte time after the key before is over) to the text that ends it.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "control/records.h"
#include "support/bench_board.h"

namespace {

constexpr int kSaves = 3;

int Fail(const char* where, const TelnetCaller& c) {
  const std::string& d = c.Data();
  std::fprintf(stderr, "scale: %s failed; the caller saw the end of:\n%s\n", where,
               d.substr(d.size() > 2000 ? d.size() - 2000 : 0).c_str());
  return -1;
}

struct UserTimes {
  double search = -1, list = -1, scan = -1;
};

// A plain scan of the file as a program without the board would make it:
// the records from `first` on, `step` apart (1 and 2: the callers' records,
// as the search reads them), each read with pread, one call each; the
// fastest of three.
double PreadScan(const std::string& path, off_t first, off_t step) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  UserRecord record;
  volatile uint8_t sink = 0;
  double best = -1;
  for (int round = 0; round < 3; ++round) {
    auto t0 = BenchClock::now();
    for (off_t at = first * off_t(sizeof record); pread(fd, &record, sizeof record, at) == ssize_t(sizeof record);
         at += step * off_t(sizeof record))
      sink = sink + record.LastName.len;
    const double took = SecondsSince(t0);
    if (best < 0 || took < best) best = took;
  }
  close(fd);
  return best;
}

UserTimes Users(int callers) {
  UserTimes t;
  BenchBoard b;
  b.SetUp(callers);
  if (!b.Start({}, {}, 120)) return t;
  TelnetCaller c;
  BenchUser last = BenchCallerNo(callers - 1);
  if (!c.Connect(b.Port()) || !c.WaitFor("Do you want ANSI graphics?[Y/N]: ", 30) || !c.TypeLine("N") ||
      !c.WaitFor("Galactic Newspaper?[Y/N]: ", 30) || !c.TypeLine("N") || !c.WaitFor("REAL FIRST name: ", 30) ||
      !c.TypeLine(last.first) || !c.WaitFor("REAL LAST name : ", 30) || !c.TypeLine(last.last) ||
      !c.WaitFor("[Y/N]: ", 30)) {
    Fail("log-on", c);
    return t;
  }
  t.search = TimedEnter(c, 'Y', "Found!", 300);
  if (t.search < 0 || !c.WaitFor("Enter your password: ", 10) || !c.TypeLine(last.password, true) ||
      !c.ReadThrough(kMenuPrompt, 30)) {
    Fail("search", c);
    t.search = -1;
    return t;
  }
  t.list = TimedEnter(c, '#', kMenuPrompt, 300);
  if (t.list < 0) Fail("player list", c);
  LogOff(c);
  t.scan = PreadScan(b.Path("USERS.QFD"), 1, 2);
  return t;
}

// Mean time of a save with `lines` lines in MSGTEXT.QFD before the first.
double Saves(int lines) {
  BenchBoard b;
  b.SetUp(1);
  for (int written = 0; written < lines - 1; written += 50) b.AddMessage(TextLines(50, 70, written));
  if (!b.Start()) return -1;
  TelnetCaller c;
  if (!c.Connect(b.Port()) || !LogOn(c, kBenchCaller)) return Fail("log-on", c);
  double total = 0;
  for (int i = 0; i < kSaves; ++i) {
    if (!MenuChoice(c, 'E') || !c.WaitFor("enter a message?[Y/N]: ", 10) || !c.TypeLine("Y") ||
        !c.WaitFor("To[ALL] : ", 10) || !c.TypeLine("") || !c.WaitFor("Subject : ", 10) || !c.TypeLine("Scale") ||
        !c.WaitFor("->", 10) || !c.TypeLine("One line of the message.") || !c.WaitFor("->", 10) ||
        !c.TypeLine("") || !c.WaitFor("save this message?[Y/N]: ", 10) || !c.TypeLine("Y") ||
        !c.WaitFor("private message?[Y/N]: ", 10))
      return Fail("message entry", c);
    double s = TimedEnter(c, 'N', "Message saved!", 300);
    if (s < 0 || !c.WaitFor(kMenuPrompt, 10)) return Fail("save", c);
    total += s;
  }
  LogOff(c);
  return total / kSaves;
}

void Line(const char* what, int n, const char* units, const char* unit, double seconds) {
  std::printf("scale: %s with %d %s: %.1f ms (%.2f us per %s)\n", what, n, units, seconds * 1000,
              seconds / n * 1e6, unit);
}

}  // namespace

int main() {
  const int users[3] = {1000, 10000, 100000};
  UserTimes u[3];
  for (int i = 0; i < 3; ++i) {
    u[i] = Users(users[i]);
    if (u[i].search < 0 || u[i].list < 0) return 1;
    Line("log-on search for the last caller", users[i], "callers", "caller", u[i].search);
    Line("player list", users[i], "callers", "caller", u[i].list);
    Line("plain pread scan of the callers' records in USERS.QFD", users[i], "callers", "caller", u[i].scan);
  }
  for (int i = 1; i < 3; ++i)
    std::printf("scale: 10 times the callers (%d to %d): search %.1f times as long, player list %.1f times\n",
                users[i - 1], users[i], u[i].search / u[i - 1].search, u[i].list / u[i - 1].list);
  const double ratio = u[2].scan > 0 ? u[2].search / u[2].scan : 0;
  Report("scale", "log-on search with 100,000 callers against a plain pread scan of their records:", ratio, "times",
         "<= 1.3", ratio > 0 && ratio <= 1.3);

  const int lines[2] = {3000, 30000};
  double s[2];
  for (int i = 0; i < 2; ++i) {
    s[i] = Saves(lines[i]);
    if (s[i] < 0) return 1;
    Line("message save", lines[i], "lines in MSGTEXT.QFD", "line", s[i]);
  }
  std::printf("scale: 10 times the lines: a save takes %.1f times as long\n", s[1] / s[0]);
  return 0;
}
