// Waiting on the end-to-end tests' streams.
#include "text_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

using Clock = E2eClock;

// Never negative, since poll takes a negative timeout as no limit; a remainder under one
// millisecond counts as 0, which WaitForAny treats as time up.
int MsLeft(E2eClock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : int(left);
}

// The last bytes of a stream for a failure message, control bytes (and,
// unless the stream is UTF-8, bytes above 7Fh) shown as escapes.
std::string Tail(const std::string& s, bool utf8, size_t most) {
  std::string t = s.size() > most ? s.substr(s.size() - most) : s;
  std::string out;
  for (unsigned char c : t) {
    // Byte C9h comes out as \xc9 from a PC stream and unchanged from a UTF-8 one; a carriage
    // return is dropped from both.
    if (c == '\n' || (c >= 0x20 && c < 0x7F) || (utf8 && c >= 0x80)) {
      out += char(c);
    } else if (c != '\r') {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

namespace {
std::vector<TextStream*> g_streams;  // every stream alive, for Pump to drain
}  // namespace

TextStream::TextStream() { g_streams.push_back(this); }

// The list holds bare pointers, so a stream must leave it on its end, or a later Pump would read
// through a dead one.
TextStream::~TextStream() { std::erase(g_streams, this); }

bool TextStream::Pump(int ms) {
  for (TextStream* other : g_streams) {
    if (other == this) continue;
    size_t had;
    // Repeats while a read brings something new. The other stream's mark stays put, so its own
    // later waits still find this text.
    do had = other->seen_.size();
    while (other->Read(0) && other->seen_.size() > had);
  }
  // Capped at 50 ms so that a long wait comes back often to drain the others.
  return Read(std::min(ms, 50));
}

std::string TextStream::Shown() const { return Tail(seen_, utf8_); }

void TextStream::Fail(const std::string& what) const {
  ADD_FAILURE() << Name() << ": " << what << "\n----- last received -----\n" << Shown() << "\n-----";
}

int TextStream::WaitForAny(const std::vector<std::string>& texts, int seconds) {
  auto deadline = Clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    size_t best = std::string::npos;
    int which = -1;
    for (size_t i = 0; i < texts.size(); ++i) {
      size_t at = seen_.find(texts[i], mark_);
      // The earliest match in the stream wins, and at the same place the lower index.
      if (at < best) {
        best = at;
        which = int(i);
      }
    }
    if (which >= 0) {
      mark_ = best + texts[size_t(which)].size();
      return which;
    }
    int left = MsLeft(deadline);
    bool alive = left > 0 && Pump(left);
    if (!alive) {
      // One more look at what came with the end.
      for (size_t i = 0; i < texts.size(); ++i)
        if (size_t at = seen_.find(texts[i], mark_); at != std::string::npos) {
          mark_ = at + texts[i].size();
          return int(i);
        }
      std::string wanted;
      for (const std::string& t : texts) wanted += (wanted.empty() ? "\"" : " or \"") + Tail(t, utf8_) + "\"";
      // Time left over means that Pump reported the end of the stream before the deadline came.
      Fail("waited " + std::string(left > 0 ? "(the other side is gone) " : "") + "for " + wanted);
      return -1;
    }
  }
}

bool TextStream::WaitFor(std::string_view text, int seconds) {
  return WaitForAny({std::string(text)}, seconds) == 0;
}

bool TextStream::Type(std::string_view text, bool masked) {
  for (char c : text) {
    Key(std::string(1, c));
    // WaitFor moves the mark past each echo, so the second of two equal letters needs an echo of
    // its own.
    if (!WaitFor(masked ? std::string("*") : std::string(1, c))) return false;
  }
  return true;
}

bool TextStream::Line(std::string_view text, bool masked) {
  if (!Type(text, masked)) return false;
  Key("\r");
  return true;
}

void TextStream::Key(std::string_view key) {
  BeforeKey();
  Send(key);
}
