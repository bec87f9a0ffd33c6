/*
 * Plans random calls to the board as steps on a scripted line, and keeps beside them a model of
 * what the board's files should hold. The planner draws each choice from one seeded generator,
 * puts what the caller sees and types on the line, and adds to the model only where the board is
 * expected to store something. BetweenCalls takes the model's size at that point of the plan and
 * hands it to a check that runs as a step of the line. CompareWithModel then reads the files and
 * lists where they differ from that much of the model.
 */
#include "fault/call_plan.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "control/records.h"
#include "fault/fault_util.h"
#include "messages/message_files.h"

namespace {

constexpr const char* kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
// Typed text: no ":", ">" or "-", which would look like the editors' prompts.
constexpr const char* kTextChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 .,!?'()";
constexpr const char* kFirstLine = "Quasarfall BBS v.1.00C Beta is now up and functioning!";

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

std::string Cut(const std::string& s, size_t n) { return s.size() > n ? s.substr(0, n) : s; }

// Lines ended by CR LF, without the last line end.
std::vector<std::string> Lines(const std::string& bytes) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < bytes.size()) {
    size_t end = bytes.find("\r\n", at);
    if (end == std::string::npos) end = bytes.size();
    out.push_back(bytes.substr(at, end - at));
    // Steps over the CR LF. After an unended last line this passes the end and stops the loop.
    // Empty lines between two line ends are kept.
    at = end + 2;
  }
  return out;
}

void Expect(std::vector<std::string>& diffs, bool ok, const std::string& what) {
  if (!ok) diffs.push_back(what);
}

template <int N>
void ExpectField(std::vector<std::string>& diffs, const PStr<N>& field, const std::string& want,
                 const std::string& where) {
  // The stored length is checked too: if Length() does not give it back unchanged, the field
  // counts as different even when the text matches.
  if (field.Length() != field.len || field.Str() != want)
    diffs.push_back(where + ": \"" + field.Str() + "\", expected \"" + want + "\"");
}

void CompareUsers(const std::string& dir, const BoardModel& m, size_t n, std::vector<std::string>& diffs) {
  std::string bytes = ReadWholeFile(dir + "/USERS.QFD");
  // Two records come first and each caller adds two, so one caller makes four records.
  size_t want = (2 + 2 * n) * sizeof(UserRecord);
  // A wrong size ends the comparison here, since at() copies records without checking bounds.
  if (bytes.size() != want) {
    diffs.push_back("USERS.QFD holds " + std::to_string(bytes.size()) + " bytes, expected " + std::to_string(want) +
                    " (" + std::to_string(n) + " callers)");
    return;
  }
  auto at = [&](size_t i) {
    UserRecord u;
    std::memcpy(&u, bytes.data() + i * sizeof u, sizeof u);
    return u;
  };
  UserRecord sysop = at(1);
  ExpectField(diffs, sysop.FirstName, "SYSTEM", "USERS.QFD record 1 FirstName");
  ExpectField(diffs, sysop.LastName, "OPERATOR", "USERS.QFD record 1 LastName");
  for (size_t k = 0; k < n; ++k) {
    const ModelUser& mu = m.users[k];
    // Callers are at the odd records from 3 on: the first at 3, the second at 5.
    UserRecord u = at(2 * k + 3);
    std::string where = "USERS.QFD record " + std::to_string(2 * k + 3) + " ";
    ExpectField(diffs, u.FirstName, mu.first, where + "FirstName");
    ExpectField(diffs, u.LastName, mu.last, where + "LastName");
    ExpectField(diffs, u.Password, mu.password, where + "Password");
    ExpectField(diffs, u.Phone, mu.phone, where + "Phone");
    ExpectField(diffs, u.City, mu.city, where + "City");
    ExpectField(diffs, u.State, mu.state, where + "State");
    Expect(diffs, u.Validated == 1 && u.SysOp == 0, where + "flags: Validated true and SysOp false expected");
  }
}

void CompareMessages(const std::string& dir, const BoardModel& m, size_t n, std::vector<std::string>& diffs) {
  std::string headers = ReadWholeFile(dir + "/MESSAGE.QFD");
  size_t want = (1 + n) * sizeof(MessageHeader);
  if (headers.size() != want) {
    diffs.push_back("MESSAGE.QFD holds " + std::to_string(headers.size()) + " bytes, expected " +
                    std::to_string(want) + " (" + std::to_string(n) + " messages after the first)");
    return;
  }
  std::string text = std::string(kFirstLine) + "\r\n";
  long nextLine = 2;
  for (size_t k = 0; k < n; ++k) {
    const ModelMessage& mm = m.messages[k];
    MessageHeader h;
    // Header 0 is the message already there, so the model's message k is header k + 1, and number
    // k + 2 in the reports.
    std::memcpy(&h, headers.data() + (k + 1) * sizeof h, sizeof h);
    std::string where = "MESSAGE.QFD message " + std::to_string(k + 2) + " ";
    ExpectField(diffs, h.To, mm.to, where + "To");
    ExpectField(diffs, h.From, mm.from, where + "From");
    ExpectField(diffs, h.Subject, mm.subject, where + "Subject");
    Expect(diffs, h.Private == (mm.isPrivate ? 1 : 0), where + "Private");
    Expect(diffs, h.Read == 0, where + "Read");
    Expect(diffs, h.LineCount.Get() == long(mm.lines.size()),
           where + "LineCount " + std::to_string(h.LineCount.Get()) + ", expected " + std::to_string(mm.lines.size()));
    // A message without text has no first line to compare, so its FirstLine is left unchecked.
    if (!mm.lines.empty())
      Expect(diffs, h.FirstLine.Get() == nextLine,
             where + "FirstLine " + std::to_string(h.FirstLine.Get()) + ", expected " + std::to_string(nextLine));
    for (const std::string& l : mm.lines) text += l + "\r\n";
    nextLine += long(mm.lines.size());
  }
  std::string got = ReadWholeFile(dir + "/MSGTEXT.QFD");
  if (got != text) {
    // When one file is only a shorter copy of the other, the offset reported is the shorter one's
    // length.
    size_t i = 0;
    while (i < got.size() && i < text.size() && got[i] == text[i]) ++i;
    diffs.push_back("MSGTEXT.QFD differs from offset " + std::to_string(i) + " (" + std::to_string(got.size()) +
                    " bytes, expected " + std::to_string(text.size()) + ")");
  }
}

void CompareComments(const std::string& dir, const BoardModel& m, size_t n, std::vector<std::string>& diffs) {
  std::vector<std::string> got = Lines(ReadWholeFile(dir + "/COMMENTS.QFD"));
  size_t at = 0;
  for (size_t k = 0; k < n; ++k) {
    const ModelComment& c = m.comments[k];
    std::string where = "COMMENTS.QFD comment " + std::to_string(k + 1) + " ";
    // Only the name and the dash are compared; what follows them in the header is not in the
    // model.
    if (at >= got.size() || got[at].rfind(c.who + " - ", 0) != 0) {
      diffs.push_back(where + "header: \"" + (at < got.size() ? got[at] : std::string("<end>")) + "\", expected \"" +
                      c.who + " - ...\"");
      return;
    }
    ++at;
    // An empty line follows the header, and a closed comment ends with another. Two lines of text
    // thus take five lines in the file, header included.
    std::vector<std::string> want{""};
    want.insert(want.end(), c.lines.begin(), c.lines.end());
    if (c.closed) want.push_back("");
    for (const std::string& w : want) {
      if (at >= got.size() || got[at] != w) {
        diffs.push_back(where + "line \"" + (at < got.size() ? got[at] : std::string("<end>")) + "\", expected \"" +
                        w + "\"");
        // After one mismatch the later comments would be read from the wrong lines, so the
        // comparison stops.
        return;
      }
      ++at;
    }
  }
  // at moves on only past lines that exist, so it never exceeds got.size() and the subtraction
  // cannot wrap.
  Expect(diffs, at == got.size(), "COMMENTS.QFD has " + std::to_string(got.size() - at) + " lines more than expected");
}

}  // namespace

// The model may already hold more than size says, because later calls are planned too. Only the
// first entries of each list are compared, and size must not exceed the lists. An empty result
// means no difference.
std::vector<std::string> CompareWithModel(const std::string& dir, const BoardModel& model, const ModelSize& size) {
  std::vector<std::string> diffs;
  CompareUsers(dir, model, size.users, diffs);
  CompareMessages(dir, model, size.messages, diffs);
  CompareComments(dir, model, size.comments, diffs);
  return diffs;
}

// Puts the test's own door program in the board's directory as QF2.EXE, replacing one that is
// there.
void WriteTestDoor(const std::string& dir) {
  std::filesystem::copy_file(QF_FAULT_DOOR, dir + "/QF2.EXE", std::filesystem::copy_options::overwrite_existing);
}

CallPlanner::CallPlanner(ScriptedLine& line, BoardModel& model, uint32_t seed, const std::string& sysopPassword)
    : line_(line), model_(model), rng_(seed), sysopPassword_(sysopPassword) {}

// Each call takes from the generator, so adding, removing or moving one changes the rest of the
// plan for the same seed. A p of 0 is never true, a p of 1 always.
bool CallPlanner::Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }

// Both ends can be drawn, and lo must not be above hi.
int CallPlanner::Range(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

std::string CallPlanner::RandomText(int minLen, int maxLen, const char* alphabet) {
  size_t n = std::strlen(alphabet);
  int len = Range(minLen, maxLen);
  std::string s;
  for (int i = 0; i < len; ++i) s += alphabet[size_t(Range(0, int(n) - 1))];
  return s;
}

// Changes about three in ten capitals to small letters, while the model keeps the capitals.
std::string CallPlanner::MixCase(const std::string& s) {
  std::string out = s;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z' && Chance(0.3)) c = char(c - 'A' + 'a');
  return out;
}

// Asked at the prompts where a caller may leave. True means the call is over, and the planning
// method must return false at once, or steps would be added for a caller who is gone. A complete
// call never hangs up here.
bool CallPlanner::HangHere() {
  if (hungUp_) return true;
  if (complete_ || !Chance(hangUpChance_)) return false;
  HangUp();
  return true;
}

void CallPlanner::See(const std::string& text, int withinSeconds) {
  line_.Sees(text, withinSeconds);
  ++steps_;
}

// Now and then the caller pauses the board's output (XOFF, then XON a key
// later), as a terminal's Ctrl-S and Ctrl-Q do; the driver keeps both
// bytes out of what he typed.
void CallPlanner::Type(const std::string& text) {
  std::string keys = text;
  // The pair goes in front of one of the keys, never behind the last, so a closing CR stays the
  // last byte typed.
  if (!keys.empty() && Chance(0.05)) keys.insert(size_t(Range(0, int(keys.size()) - 1)), "\x13\x11");
  steps_ += TypeKeys(line_, keys);
}

// Some callers stop the board's output with XOFF and hang up before the
// XON: the stop must end with the call.
void CallPlanner::HangUp() {
  if (Chance(0.3)) {
    steps_ += TypeKeys(line_, "\x13");
    desc_ += " xoff";
  }
  line_.HangsUp();
  ++steps_;
  hungUp_ = true;
  desc_ += " hang-up";
}

void CallPlanner::BetweenCalls(std::function<void(const ModelSize&)> check) {
  line_.Waits(3000);
  // The size is taken now and captured by value. By the time the step runs, later calls may have
  // made model_ larger.
  ModelSize size = SizeOf(model_);
  line_.Do([check, size] { check(size); });
  steps_ += 2;
}

std::string CallPlanner::PlanCall() {
  complete_ = Chance(completeChance_);
  hungUp_ = false;
  desc_ = complete_ ? "complete:" : "random:";
  line_.Calls();
  ++steps_;
  // LogOn and Menu return false once the call has ended, so LogOff is planned only for a caller
  // still on the line.
  if (LogOn() && Menu()) LogOff();
  return desc_;
}

bool CallPlanner::LogOn() {
  See("Do you want ANSI graphics?[Y/N]: ");
  if (HangHere()) return false;
  if (Chance(0.1)) {
    Type(Chance(0.5) ? "x\r" : "\r");  // no answer: asked again
    See("Do you want ANSI graphics?[Y/N]: ");
    if (HangHere()) return false;
  }
  bool ansi = Chance(0.5);
  Type(std::string(1, ansi ? (Chance(0.5) ? 'Y' : 'y') : (Chance(0.5) ? 'N' : 'n')) + "\r");
  desc_ += ansi ? " ansi" : " plain";
  See("Newspaper?");
  See(": ");
  if (HangHere()) return false;
  if (Chance(0.2)) {
    Type("Y\r");
    See("PRESS ANY KEY TO CONTINUE");
    if (HangHere()) return false;
    Type("k");
  } else {
    Type("N\r");
  }

  // Nobody can return before someone has registered. The system operator is drawn only from calls
  // that are not returning ones.
  bool returning = !model_.users.empty() && Chance(returningChance_);
  bool sysop = !returning && Chance(0.03);
  ModelUser u;
  if (returning) {
    u = model_.users[size_t(Range(0, int(model_.users.size()) - 1))];
  } else if (sysop) {
    u.first = "SYSTEM";
    u.last = "OPERATOR";
    u.password = sysopPassword_;
  } else {
    int k = ++nameCounter_;
    std::string tag;
    // Writes the counter in base 26, lowest digit first: 1 gives B, 26 gives AB, 27 gives BB. The
    // tag makes it unlikely that a new caller gets a name already registered, which the board
    // would greet with a password prompt.
    for (int v = k; v > 0; v /= 26) tag += char('A' + v % 26);
    u.first = Upper(RandomText(2, 8, kLetters)) + "X" + tag;
    u.last = Upper(RandomText(3, 10, kLetters));
  }
  // Repeats only when the caller answers n to his name; he then types the same names again, so u
  // stays true.
  for (;;) {
    See("REAL FIRST");
    See(" name: ");
    if (HangHere()) return false;
    if (Chance(0.05)) {
      Type("AL\r");  // too short: asked again
      See(" name: ");
      if (HangHere()) return false;
    }
    Type(MixCase(u.first) + "\r");
    See("REAL LAST");
    See(" name : ");
    if (HangHere()) return false;
    Type(MixCase(u.last) + "\r");
    See(u.first + " " + u.last);
    See(": ");
    if (HangHere()) return false;
    if (Chance(0.05)) {
      Type("n\r");  // both names again
      continue;
    }
    Type("Y\r");
    break;
  }
  // Kept for the rest of the call: messages take it as their sender and comments as their header.
  who_ = u.first + " " + u.last;
  if (returning || sysop) {
    desc_ += sysop ? " sysop" : " returning";
    See("Found!");
    // One or two wrong tries still end in a good log-on; three are the lock-out.
    int wrong = Chance(0.1) ? Range(1, 3) : 0;
    for (int i = 0; i < wrong; ++i) {
      See("Enter your password: ");
      if (HangHere()) return false;
      Type("7" + u.password + "\r");  // wrong in its first character, whatever the length
    }
    if (wrong == 3) {  // the board lets go after three wrong tries
      desc_ += " locked-out";
      line_.IsHungUpOn(30);
      ++steps_;
      // Here the board ended the call, but for the planner it is the same as hanging up.
      hungUp_ = true;
      return false;
    }
    See("Enter your password: ");
    if (HangHere()) return false;
    Type(MixCase(u.password) + "\r");
    return true;
  }
  desc_ += " new";
  return Register(u);
}

bool CallPlanner::Register(ModelUser& u) {
  See("Welcome new user!");
  // Now and then the answer is longer than its field, to reach the board's limit: of 25 letters
  // typed, the model keeps 20.
  std::string password = RandomText(0, Chance(0.1) ? 25 : 12, kLetters);
  std::string phone = RandomText(0, Chance(0.1) ? 20 : 12, "0123456789-");
  std::string city = RandomText(0, Chance(0.2) ? 15 : 10, kLetters);
  std::string state = RandomText(0, 3, kLetters);
  See("Password             : ");
  if (HangHere()) return false;
  Type(password + "\r");
  See("Phone                : ");
  if (HangHere()) return false;
  Type(phone + "\r");
  See("City                 : ");
  if (HangHere()) return false;
  Type(city + "\r");
  See("State abbreviation   : ");
  if (HangHere()) return false;
  Type(state + "\r");
  See("Welcome into the BBS!");
  // Only the password is put into capitals; the city and state keep the case typed.
  u.password = Upper(Cut(password, 20));
  u.phone = Cut(phone, 14);
  u.city = Cut(city, 10);
  u.state = Cut(state, 2);
  // Added only after the welcome, so a caller who hangs up during the questions leaves no record
  // in the model.
  model_.users.push_back(u);
  desc_ += " registered";
  return true;
}

bool CallPlanner::Menu() {
  int actions = Range(0, 3);
  for (int i = 0; i < actions; ++i) {
    See("Enter your choice: ");
    if (HangHere()) return false;
    int pick = Range(0, 9);
    bool ok = true;
    if (pick < 3) {
      ok = Message();
    } else if (pick < 6) {
      ok = Comment();
    } else if (pick < 8 && door_) {
      ok = Door();
    } else if (pick < 9) {
      Type("B\r");
      desc_ += " bulletins";
    } else {
      Type("x\r");  // no such command: the menu again
    }
    if (!ok) return false;
  }
  // The menu is back after the last action, and LogOff types its command at this prompt.
  See("Enter your choice: ");
  return !HangHere();
}

bool CallPlanner::Message() {
  desc_ += " message";
  Type(Chance(0.5) ? "E\r" : "e\r");
  See("Do you want to enter a message?[Y/N]: ");
  if (HangHere()) return false;
  if (Chance(0.1)) {
    Type("N\r");
    return true;
  }
  Type("Y\r");
  ModelMessage m;
  std::string to = Chance(0.3) ? "" : RandomText(1, Chance(0.1) ? 25 : 15, kTextChars);
  // An empty answer addresses the message to "All".
  m.to = to.empty() ? "All" : Cut(to, 20);
  std::string subject = RandomText(0, Chance(0.1) ? 25 : 15, kTextChars);
  m.subject = Cut(subject, 20);
  m.from = Cut(who_, 20);
  See("To[ALL] : ");
  if (HangHere()) return false;
  Type(to + "\r");
  See("Subject : ");
  if (HangHere()) return false;
  Type(subject + "\r");
  // The rare 89 lines go past the editor's limit. The last one is typed but not kept, so the model
  // has 88, and the board goes on to the save question without an empty line.
  int lines = Chance(0.02) ? 89 : Range(0, 5);
  for (int i = 0; i < lines; ++i) {
    See("->");
    if (HangHere()) return false;
    // At least one character, because an empty line would end the message early.
    std::string line = RandomText(1, Chance(0.1) ? 90 : 40, kTextChars);
    Type(line + "\r");
    if (i < 88) m.lines.push_back(Cut(line, 78));
  }
  if (lines < 89) {
    See("->");
    if (HangHere()) return false;
    Type("\r");
  }
  See("Do you want to save this message?[Y/N]: ");
  if (HangHere()) return false;
  // A refused message returns before anything is added to the model, as does a hang-up at any
  // prompt above.
  if (Chance(0.1)) {
    Type("n\r");
    See("Message NOT saved.");
    desc_ += "(not saved)";
    return true;
  }
  Type("y\r");
  See("Is this a private message?[Y/N]: ");
  if (HangHere()) return false;
  m.isPrivate = Chance(0.3);
  Type(m.isPrivate ? "Y\r" : "N\r");
  See("Message saved!");
  model_.messages.push_back(m);
  desc_ += "(saved)";
  return true;
}

bool CallPlanner::Comment() {
  desc_ += " comment";
  Type("C\r");
  See("Comment to SysOp:");
  ModelComment c;
  c.who = who_;
  int lines = Range(0, 4);
  // There is one prompt more than lines of text; the last one takes the empty line that ends the
  // comment.
  for (int i = 0; i <= lines; ++i) {
    See(":>");
    if (HangHere()) {
      // Unlike a message, a broken-off comment stays in the file. closed is still false, so no
      // empty line is expected after it.
      model_.comments.push_back(c);  // the lines typed so far are stored
      return false;
    }
    if (i == lines) break;
    std::string line = RandomText(1, Chance(0.1) ? 90 : 40, kTextChars);
    Type(line + "\r");
    c.lines.push_back(Cut(line, 77));
  }
  Type("\r");
  c.closed = true;
  model_.comments.push_back(c);
  See("Thank you for the comment!");
  return true;
}

bool CallPlanner::Door() {
  desc_ += " door";
  Type("P\r");
  See("Beaming you aboard your ship, sir.");
  See("DOOR> ");
  // The last point where he may hang up; from here the visit runs through to the return to the
  // board.
  if (HangHere()) return false;
  Type("fly\r");
  See("door got fly");
  See("Welcome back, sir.");
  return true;
}

void CallPlanner::LogOff() {
  desc_ += " log-off";
  Type("O\r");
  See("Thanks for calling,");
  // The board drops the line itself, so no hang-up by the caller is planned.
  line_.IsHungUpOn(30);
  ++steps_;
}
