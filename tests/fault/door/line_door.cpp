// The door the fault tests' callers play: it asks for one line on its
// terminal, answers with what it read and ends. A program of its own rather
// than a shell script, so that a failure shows what the terminal did (the
// error of the read, the bytes that came) and nothing else takes part.
#include <errno.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

void Say(const std::string& text) {
  size_t off = 0;
  while (off < text.size()) {
    ssize_t w = write(1, text.data() + off, text.size() - off);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    off += size_t(w);
  }
}

}  // namespace

int main() {
  // The board hands over a line that passes bytes as a serial port would;
  // this door wants whole lines ended by the caller's Enter.
  termios t;
  if (tcgetattr(0, &t) == 0) {
    t.c_iflag |= ICRNL;
    t.c_lflag |= ICANON | ECHO;
    tcsetattr(0, TCSANOW, &t);
  }
  Say("DOOR> ");
  std::string line;
  for (;;) {
    char c;
    ssize_t n = read(0, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      Say("door read failed: " + std::string(n == 0 ? "end of file" : std::strerror(errno)) + " after \"" + line +
          "\"\n");
      return 1;
    }
    if (c == '\n') break;
    line += c;
  }
  Say("door got " + line + "\n");
  return 0;
}
