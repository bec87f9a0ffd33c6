// The caller's character set at the line's edge, in one run:
//   - a CP437 call beside a UTF-8 call (--charset): keystroke echo latency
//     (600 keys at a line input, every fourth one a letter with a tilde, each
//     sent a byte time or more after the one before, so the line's own pace
//     is not what is measured) and output throughput (a 1,000-line bulletin
//     of box-drawing and accented characters, menu B, its pauses answered
//     at once), with what the translation costs against the CP437 figures,
//     and the translation's own time a byte, measured in process;
//   - 13 lines of 78 characters pasted into the message editor in one write
//     at 2400 bit/s: the time until the last one is echoed against ten bit
//     times a byte, and the characters that did not reach MSGTEXT.QFD.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/line_charset.h"
#include "support/bench_board.h"

namespace {

constexpr int kKeys = 600;
constexpr int kWarmUp = 20;
constexpr int kLineKeys = 60;
constexpr int kBulletinLines = 1000;
constexpr int kShowings = 5;
constexpr int kPasteLines = 13;
constexpr int kPasteWidth = 78;

// One call of the pair: its board, its caller, its figures.
struct Call {
  explicit Call(const char* cs) : charset(cs) {}
  const char* charset;
  BenchBoard board;
  TelnetCaller caller;
  std::vector<double> echoUs;
  double outputSeconds = 0;
  int inLine = 0;
  bool atPrompt = false;
  BenchClock::time_point lastSend{};
};

// 1,000 lines of 78 characters, a third of them PC box and letter bytes.
std::string BoxBulletin() {
  std::string plain = TextLines(kBulletinLines, kPasteWidth, 7);
  static const char kPc[] = "\xc9\xcd\xbb\xba\xc8\xbc\xb3\xc4\xfe\xa4\xa0\xa1\x94\xb0\xb1\xdb";
  for (size_t i = 0; i < plain.size(); ++i) {
    if (plain[i] != '\r' && plain[i] != '\n' && i % 3 == 0) plain[i] = kPc[i % 16];
  }
  return plain;
}

double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

bool Fail(Call& k, const char* where) {
  const std::string& d = k.caller.Data();
  std::fprintf(stderr, "line_charset: %s call: %s; the caller saw the end of:\n%s\n", k.charset, where,
               d.substr(d.size() > 1500 ? d.size() - 1500 : 0).c_str());
  return false;
}

bool StartCall(Call& k, const std::string& bulletin) {
  k.board.SetUp();
  k.board.WriteFile("BULLETIN.QFD", bulletin);
  if (!k.board.Start({std::string("--charset=") + k.charset})) return false;
  if (!k.caller.Connect(k.board.Port()) || !LogOn(k.caller, kBenchCaller, 120)) return Fail(k, "log-on");
  return true;
}

bool ShowBulletin(Call& k) {
  k.caller.SkipToEnd();
  auto t0 = BenchClock::now();
  if (!MenuChoice(k.caller, 'B') || !k.caller.ReadThrough(kMenuPrompt, 120)) return Fail(k, "bulletin");
  k.outputSeconds += SecondsSince(t0);
  return true;
}

bool OpenEditor(Call& k) {
  TelnetCaller& c = k.caller;
  if (!MenuChoice(c, 'E') || !c.WaitFor("enter a message?[Y/N]: ", 10) || !c.TypeLine("Y")) return Fail(k, "E");
  if (!c.WaitFor("To[ALL] : ", 10) || !c.TypeLine("") || !c.WaitFor("Subject : ", 10) || !c.TypeLine("echo"))
    return Fail(k, "header");
  return true;
}

// One key at the line input and the time to its echo; every fourth key a
// letter with a tilde (A4h in the PC set; 80h-8Fh would be colour codes to
// the board's output).
bool EchoKey(Call& k, int n) {
  TelnetCaller& c = k.caller;
  if (!k.atPrompt) {
    if (!c.WaitFor("->", 10)) return Fail(k, "line prompt");
    k.atPrompt = true;
    k.inLine = 0;
  }
  bool utf8 = std::string(k.charset) == "utf8";
  std::string key = n % 4 == 3 ? (utf8 ? "\xc3\xb1" : "\xa4") : std::string(1, char('a' + n % 26));
  // More than a byte time after the last key: the line's pace is not timed.
  double took = c.TimeEcho(key, k.lastSend, std::chrono::milliseconds(6));
  if (took < 0) return Fail(k, "echo");
  if (n >= kWarmUp) k.echoUs.push_back(took);
  c.SkipToEnd();
  if (++k.inLine == kLineKeys) {
    c.Send("\r");
    k.lastSend = BenchClock::now();
    k.atPrompt = false;
  }
  return true;
}

bool CloseEditor(Call& k) {
  TelnetCaller& c = k.caller;
  if (k.atPrompt) c.Send("\r");
  if (!c.WaitFor("->", 10)) return Fail(k, "last prompt");
  c.Send("\r");
  if (!c.WaitFor("save this message?[Y/N]: ", 10) || !c.TypeLine("N")) return Fail(k, "save");
  if (!c.ReadThrough(kMenuPrompt, 10) || !LogOff(c)) return Fail(k, "log-off");
  return true;
}

// Both calls up at once, their showings and keys taken in turn, so that
// the machine's moods fall on both alike.
bool MeasureCalls(Call& pc, Call& utf8) {
  std::string bulletin = BoxBulletin();
  if (!StartCall(pc, bulletin) || !StartCall(utf8, bulletin)) return false;
  for (int i = 0; i < kShowings; ++i) {
    if (!ShowBulletin(pc) || !ShowBulletin(utf8)) return false;
  }
  if (!OpenEditor(pc) || !OpenEditor(utf8)) return false;
  // Each call goes first every other key.
  for (int n = 0; n < kWarmUp + kKeys; ++n) {
    Call& first = n % 2 ? utf8 : pc;
    Call& second = n % 2 ? pc : utf8;
    if (!EchoKey(first, n) || !EchoKey(second, n)) return false;
  }
  return CloseEditor(pc) && CloseEditor(utf8);
}

// The paste: 13 lines of 78 characters and their CRs in one write.
bool MeasurePaste(double& seconds, double& expected, long& lost) {
  BenchBoard b;
  b.SetUp();
  if (!b.Start({"--connect-speed=2400"})) return false;
  TelnetCaller c;
  if (!c.Connect(b.Port()) || !LogOn(c, kBenchCaller, 120)) return false;
  if (!MenuChoice(c, 'E') || !c.WaitFor("enter a message?[Y/N]: ", 10) || !c.TypeLine("Y")) return false;
  if (!c.WaitFor("To[ALL] : ", 10) || !c.TypeLine("") || !c.WaitFor("Subject : ", 10) || !c.TypeLine("paste"))
    return false;
  if (!c.WaitFor("->", 10)) return false;
  std::string lines = TextLines(kPasteLines, kPasteWidth, 11);
  std::string paste;
  for (char ch : lines) {
    if (ch != '\n') paste += ch;  // Enter is CR
  }
  // Give the board a moment past its prompt, as a person would.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  c.SkipToEnd();
  auto t0 = BenchClock::now();
  c.Send(paste);
  for (int i = 0; i < kPasteLines; ++i) {
    if (!c.WaitFor("->", 30)) return false;
  }
  seconds = std::chrono::duration<double>(c.LastDataTime() - t0).count();
  expected = double(paste.size()) * 10 / 2400;
  c.Send("\r");
  if (!c.WaitFor("save this message?[Y/N]: ", 10) || !c.TypeLine("Y")) return false;
  if (!c.WaitFor("private message?[Y/N]: ", 10) || !c.TypeLine("N")) return false;
  if (!c.ReadThrough(kMenuPrompt, 10) || !LogOff(c)) return false;
  std::ifstream in(b.Path("MSGTEXT.QFD"), std::ios::binary);
  std::stringstream stored;
  stored << in.rdbuf();
  // Every pasted character, in its line, at the end of the file.
  const std::string text = stored.str();
  std::string tail = text.size() >= lines.size() ? text.substr(text.size() - lines.size()) : text;
  lost = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i >= tail.size() || tail[i] != lines[i]) ++lost;
  }
  lost = std::max(lost, long(lines.size()) - long(tail.size()));
  return true;
}

// The translation alone, in process: nanoseconds a byte through the
// per-byte encoder (the port's path) and the decoder, over a text of the
// bulletin's mix.
void MeasureTranslation(double& outNs, double& inNs) {
  std::string board = BoxBulletin();
  std::string out;
  out.reserve(board.size() * 3);
  constexpr int kRounds = 200;
  auto t0 = BenchClock::now();
  size_t sink = 0;
  for (int r = 0; r < kRounds; ++r) {
    out.clear();
    for (char ch : board) LineEncodeUtf8Byte(uint8_t(ch), out);
    sink += out.size();
  }
  outNs = SecondsSince(t0) * 1e9 / (double(board.size()) * kRounds);
  std::string typed = out;
  LineDecoder d(LineCharset::Utf8);
  std::string work;
  t0 = BenchClock::now();
  for (int r = 0; r < kRounds; ++r) {
    work = typed;
    d.DecodeTail(work, 0);
    sink += work.size();
  }
  inNs = SecondsSince(t0) * 1e9 / (double(typed.size()) * kRounds);
  if (sink == 1) std::printf("%zu\n", sink);  // keeps the loops
}

void ReportCall(const char* name, const Call& k, double bulletinBytes) {
  char what[96];
  std::snprintf(what, sizeof what, "%s call, key echo median", name);
  Report("line_charset", what, Percentile(k.echoUs, 0.5), "us", "(figure)", true);
  std::snprintf(what, sizeof what, "%s call, key echo 99th percentile", name);
  Report("line_charset", what, Percentile(k.echoUs, 0.99), "us", "(figure)", true);
  std::snprintf(what, sizeof what, "%s call, bulletin output", name);
  Report("line_charset", what, bulletinBytes * kShowings / k.outputSeconds / 1e6, "MB/s of the board's bytes",
         "(figure)", true);
}

}  // namespace

int main() {
  Call pc("cp437"), utf8("utf8");
  if (!MeasureCalls(pc, utf8)) return 1;
  double bulletinBytes = double(BoxBulletin().size());
  ReportCall("CP437", pc, bulletinBytes);
  ReportCall("UTF-8", utf8, bulletinBytes);
  double pcEcho = Percentile(pc.echoUs, 0.5), utf8Echo = Percentile(utf8.echoUs, 0.5);
  double echoCost = (utf8Echo - pcEcho) / pcEcho * 100;
  double outputCost = (utf8.outputSeconds - pc.outputSeconds) / pc.outputSeconds * 100;
  Report("line_charset", "UTF-8 translation's cost on the echo median", echoCost, "%", "under 10 %", echoCost < 10);
  Report("line_charset", "UTF-8 translation's cost on the output time", outputCost, "%", "under 10 %",
         outputCost < 10);
  // The same, free of the machine's moods: the translation's own time a
  // byte against the time a byte takes on its way to the caller.
  double outNs = 0, inNs = 0;
  MeasureTranslation(outNs, inNs);
  double byteNs = 1e9 / (bulletinBytes * kShowings / pc.outputSeconds);
  Report("line_charset", "translation alone, board to caller", outNs, "ns a byte", "(figure)", true);
  Report("line_charset", "translation alone, caller to board", inNs, "ns a byte of UTF-8", "(figure)", true);
  double share = outNs / byteNs * 100;
  Report("line_charset", "translation's share of a byte's time to the caller", share, "%", "under 10 %", share < 10);
  // A key: its two bytes of UTF-8 in, its echo out.
  double keyShare = (2 * inNs + outNs) / (pcEcho * 1000) * 100;
  Report("line_charset", "translation's share of a key's echo", keyShare, "%", "under 10 %", keyShare < 10);

  double seconds = 0, expected = 0;
  long lost = -1;
  if (!MeasurePaste(seconds, expected, lost)) {
    std::printf("line_charset: the paste did not go through\n");
    return 1;
  }
  double error = (seconds - expected) / expected * 100;
  char what[160];
  std::snprintf(what, sizeof what, "paste of %d x %d characters at 2400 bit/s in %.3f s (10 bit times a byte: %.3f s), error",
                kPasteLines, kPasteWidth, seconds, expected);
  Report("line_charset", what, error, "%", "within 2 %", std::fabs(error) <= 2);
  Report("line_charset", "paste, characters lost", double(lost), "", "0", lost == 0);
  return 0;
}
