// Random caller input through whole calls: telnet commands, NUL, colour
// code bytes, ^Z, abort and flow-control keys, 64 KiB bursts, mixed with
// the keys that lead into the log-on, the registration, the menu and its
// commands. Each call ends with the board waiting for the next one and
// its files whole. The same entry feeds the fuzzer (fuzz/); a failing
// stream is written out so the fuzzer's target can replay it.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "fault/fault_util.h"
#include "support/fuzzed_call.h"

namespace {

class StreamMaker {
 public:
  explicit StreamMaker(uint32_t seed) : rng_(seed) {}

  std::vector<uint8_t> Make() {
    out_.clear();
    bursts_ = 0;
    int pieces = Range(3, 40);
    if (Range(0, 3) > 0) LogOnKeys();
    for (int i = 0; i < pieces; ++i) {
      int pick = Range(0, 99);
      if (pick < 40) {
        Keys(Pick(kTokens));
      } else if (pick < 70) {
        Junk();
      } else if (pick < 75 && bursts_ < 1) {
        Burst();
      } else if (pick < 85) {
        Pause(Range(1, 3));
      } else {
        Keys(RandomLine());
      }
    }
    return out_;
  }

 private:
  static constexpr const char* kTokens[] = {
      "Y\r", "N\r", "y\r", "n\r", "x\r", "\r", "E\r", "C\r", "R\r", "#\r", "P\r", "B\r", "T\r", "N\r", "O\r",
      "!\r", "1\r", "2\r", "5\r", "3\r", "W\r", "1\r", "65535\r", "0\r", "99999999\r", "SECRET\r", "k",
      "SYSTEM\r", "OPERATOR\r", "JOHN\r", "SMITH\r", " ", "\x03", "\x0b", "\x18", "\b\b\b", "\x1b",
  };

  int Range(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  template <size_t N>
  std::string Pick(const char* const (&a)[N]) {
    return a[size_t(Range(0, int(N) - 1))];
  }

  // One byte of the caller's worst: telnet, NUL, colour codes, ^Z, controls.
  uint8_t Nasty() {
    static const uint8_t kNasty[] = {0xFF, 0xFF, 0xFB, 0xFD, 0xFA, 0xF0, 0xF4, 0x00, 0x0D, 0x0A, 0x1A, 0x03,
                                     0x0B, 0x18, 0x13, 0x11, 0x08, 0x1B, 0x7F, 0x07, 0x20, 'A',  'z',  '9'};
    if (Range(0, 3) == 0) return uint8_t(0x80 + Range(0, 15));
    return kNasty[size_t(Range(0, int(sizeof kNasty) - 1))];
  }

  // Keys one by one, each after a pause, then a longer pause.
  void Keys(const std::string& keys) {
    for (char c : keys) {
      out_.push_back(48);  // one byte, then 200 ms
      out_.push_back(uint8_t(c));
    }
    Pause(2);
  }
  void Junk() {
    int n = Range(1, 48);
    out_.push_back(uint8_t(Range(0, 4) * 48 + n - 1));
    for (int i = 0; i < n; ++i) out_.push_back(Nasty());
  }
  void Burst() {
    ++bursts_;
    int n = Range(1, 8);
    out_.push_back(uint8_t(0xF0 + n - 1));
    for (int i = 0; i < n; ++i) out_.push_back(Range(0, 1) ? Nasty() : uint8_t(Range('a', 'z')));
  }
  void Pause(int seconds) { out_.push_back(uint8_t(0xF7 + seconds)); }
  std::string RandomLine() {
    std::string s;
    int n = Range(0, 100);
    for (int i = 0; i < n; ++i) s += Range(0, 4) ? char(Range(' ', '~')) : char(Nasty());
    return s + "\r";
  }
  void LogOnKeys() {
    Pause(4);  // the pre-log-on wait
    Keys(Range(0, 1) ? "Y\r" : "N\r");
    Keys("N\r");
    bool sysop = Range(0, 2) == 0;
    Keys(sysop ? "SYSTEM\r" : "NEWCALLER\r");
    Keys(sysop ? "OPERATOR\r" : "ROE\r");
    Keys("Y\r");
    if (sysop) {
      Keys("SECRET\r");
    } else {
      for (int i = 0; i < 4; ++i) Keys(RandomLine());
    }
  }

  std::mt19937 rng_;
  std::vector<uint8_t> out_;
  int bursts_ = 0;
};

std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string s;
  char b[4];
  for (uint8_t c : bytes) {
    std::snprintf(b, sizeof b, "%02x", c);
    s += b;
  }
  return s;
}

// Every so often a stream is played again in a process of its own: the
// in-process runs leave no state behind that changes a later call.
TEST(CallerInput, RandomStreamsEndInAReadyBoardWithItsFilesWhole) {
  const uint32_t seed = TestSeed(4242);
  const int streams = SoakRun() ? 3000 : 200;
  StreamMaker maker(seed);
  for (int i = 0; i < streams; ++i) {
    std::vector<uint8_t> stream = maker.Make();
    FuzzedCallResult r = RunFuzzedCall(stream.data(), stream.size());
    std::string finding = r.Finding();
    if (finding.empty() && i % 25 == 24) {
      FuzzedCallResult alone = RunFuzzedCallForked(stream.data(), stream.size());
      if (alone.caller != r.caller || alone.files != r.files || alone.exitCode != r.exitCode)
        finding = "the call went otherwise in a process of its own:\n" + alone.caller + "\n-- in this one --\n" + r.caller;
    }
    if (!finding.empty()) {
      std::string path = "/tmp/qf-caller-input-" + std::to_string(seed) + "-" + std::to_string(i);
      WriteWholeFile(path, std::string(stream.begin(), stream.end()));
      ADD_FAILURE() << "seed " << seed << ", stream " << i << " (written to " << path << "): " << finding
                    << "\nstream: " << Hex(stream) << "\nconsole tail:\n"
                    << r.console.substr(r.console.size() > 2000 ? r.console.size() - 2000 : 0);
      break;
    }
  }
}

}  // namespace
