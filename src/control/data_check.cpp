// The file checker: every rule the board's files keep, tested from the bytes.
#include "control/data_check.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "control/check_advice.h"
#include "control/records.h"
#include "messages/message_files.h"
#include "pc/console.h"
#include "runtime/call_log.h"

namespace {

// The whole file; false when it is missing, unreadable or not a plain file
// (a directory under the file's name, say).
bool ReadWhole(const char* name, std::string& bytes) {
  struct stat st {};
  // The plain-file test comes before the open because opening a directory for reading can succeed
  // on some systems. An empty file passes and gives empty bytes; the callers deal with that.
  if (::stat(name, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::ifstream in(name, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Takes up to three numbers, all as long, so formats must use %ld; arguments the format does not
// use are ignored. The result is cut at 255 characters, which is why names and other strings are
// joined on outside.
std::string Fmt(const char* fmt, long a = 0, long b = 0, long c = 0) {
  char buf[256];
  std::snprintf(buf, sizeof buf, fmt, a, b, c);
  return buf;
}

// Whole records of a record file; reports a length that is not a multiple.
template <typename Record>
std::vector<Record> Records(const char* name, const std::string& bytes, DataCheckReport& r) {
  // A torn tail is reported, yet the whole records before it are still returned and checked. With
  // 1538-byte records, 3176 bytes give 2 records and a problem naming 100 torn bytes.
  const size_t size = sizeof(Record);
  if (bytes.size() % size != 0) {
    r.problems.push_back(std::string(name) + ": " + CountOf(long(bytes.size()), "byte is", "bytes is") +
                         Fmt(" not a whole number of %ld-byte records (", long(size)) +
                         CountOf(long(bytes.size() % size), "byte", "bytes") + " of a torn last record)");
  }
  std::vector<Record> out(bytes.size() / size);
  // The bytes are copied straight over the records, so Record must have exactly the file's layout.
  // Values are not checked here: length and boolean bytes arrive as they stand in the file.
  if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * size);
  return out;
}

template <int N>
void CheckString(const PStr<N>& s, const std::string& where, DataCheckReport& r) {
  // The length byte comes raw from the file and can exceed the N characters the field has room
  // for.
  if (s.len > N) r.problems.push_back(where + Fmt(": length byte %ld is over the field's %ld characters", s.len, N));
}

void CheckBool(uint8_t b, const std::string& where, DataCheckReport& r) {
  if (b > 1) r.problems.push_back(where + Fmt(": boolean byte %ld is neither 0 nor 1", b));
}

// Records go in pairs: the even ones are fillers and the odd ones users, with the SysOp in record
// 1.
void CheckUsers(DataCheckReport& r) {
  std::string bytes;
  if (!ReadWhole("USERS.QFD", bytes)) {
    r.problems.push_back("USERS.QFD is missing or cannot be read");
    return;
  }
  auto users = Records<UserRecord>("USERS.QFD", bytes, r);
  std::string torn = TornUserName(bytes);
  // A name is found only when the file has a torn tail, and Records has then just added that
  // problem as the last one. Nothing may add a problem between the two calls, or the name would be
  // attached to the wrong line.
  if (!torn.empty()) r.problems.back() += ": the torn record is " + torn + "'s";
  // An odd count means the last whole record is a filler without its user: 3 records are filler,
  // SysOp, filler. That is a note, not damage.
  if (users.size() % 2 != 0)
    r.notes.push_back("USERS.QFD holds " + CountOf(long(users.size()), "record", "records") +
                      ": it ends in the filler of an interrupted registration, which the next registration uses");
  // The return also guards users[1], which is read after the loop.
  if (users.size() < 2) {
    r.problems.push_back("USERS.QFD holds no SysOp record (record 1)");
    return;
  }
  // Starts at 1 and steps by 2 to pass over the fillers; with 4 records it checks 1 and 3.
  for (size_t i = 1; i < users.size(); i += 2) {
    const UserRecord& u = users[i];
    std::string where = Fmt("USERS.QFD record %ld", long(i));
    CheckBool(u.Validated, where + " Validated", r);
    CheckBool(u.SysOp, where + " SysOp", r);
    if (u.FirstName.Empty() || u.LastName.Empty()) r.problems.push_back(where + ": a name is empty");
    if (!(UpperCase(u.FirstName) == u.FirstName) || !(UpperCase(u.LastName) == u.LastName))
      r.problems.push_back(where + ": a name is not in upper case, so no log-on can find it");
  }
  if (!(users[1].FirstName == "SYSTEM") || !(users[1].LastName == "OPERATOR") || users[1].SysOp != 1)
    r.problems.push_back("USERS.QFD record 1 is not the SysOp's record (SYSTEM OPERATOR with SysOp rights)");
}

void CheckConfig(DataCheckReport& r) {
  std::string bytes;
  if (!ReadWhole("CONFIG.QFD", bytes)) {
    r.problems.push_back("CONFIG.QFD is missing or cannot be read (the next start asks the questions again)");
    return;
  }
  auto configs = Records<ConfigRecord>("CONFIG.QFD", bytes, r);
  // A file shorter than one record gets two problems, the torn length from Records and this one;
  // an empty file gets only this one.
  if (configs.empty()) {
    r.problems.push_back("CONFIG.QFD holds no record");
    return;
  }
  // Only the first record is tested, the same one the call loop loads.
  const ConfigRecord& c = configs[0];
  if (c.ComPort.Get() != 1 && c.ComPort.Get() != 2) r.problems.push_back(Fmt("CONFIG.QFD: COM port %ld is not 1 or 2", c.ComPort.Get()));
  int speed = c.DefaultSpeed.Get();
  if (speed != 300 && speed != 1200 && speed != 2400) r.problems.push_back(Fmt("CONFIG.QFD: default speed %ld is not 300, 1200 or 2400", speed));
  CheckBool(c.VoiceValidation, "CONFIG.QFD VoiceValidation", r);
  CheckBool(c.SpeakerOn, "CONFIG.QFD SpeakerOn", r);
}

void CheckMaint(DataCheckReport& r) {
  std::string bytes;
  if (!ReadWhole("MAINT.QFD", bytes)) {
    r.problems.push_back("MAINT.QFD is missing or cannot be read");
    return;
  }
  // Only the length is tested; the record's contents are not looked at.
  if (Records<MaintRecord>("MAINT.QFD", bytes, r).empty()) r.problems.push_back("MAINT.QFD holds no record");
}

// Lines of a text file as the board reads it, and where a ^Z stops it.
struct TextScan {
  long lines = 0;
  long longest = 0;
  long ctrlZAt = -1;  // byte offset of the first ^Z, -1 for none
  bool openEnd = false;  // the last line has no CR
};

// A CR ends a line, alone or with an LF after it; an LF without a CR counts as a character of the
// line. "AB\r\nC" gives 2 lines, longest 2, with an open end.
TextScan ScanText(const std::string& bytes) {
  TextScan s;
  long len = 0;
  bool inLine = false;
  for (size_t i = 0; i < bytes.size(); ++i) {
    uint8_t c = uint8_t(bytes[i]);
    // Nothing after the ^Z is counted. Text before it on the same line still counts as a line, and
    // as one with an open end.
    if (c == 0x1A) {
      s.ctrlZAt = long(i);
      break;
    }
    if (c == '\r') {
      ++s.lines;
      if (len > s.longest) s.longest = len;
      len = 0;
      inLine = false;
      // Left in place, the LF would add 1 to the next line's length and make a file that ends in
      // CR LF look as if its last line were open.
      if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
      continue;
    }
    ++len;
    inLine = true;
  }
  if (inLine) {
    ++s.lines;
    if (len > s.longest) s.longest = len;
    s.openEnd = true;
  }
  return s;
}

void CheckTextFile(const char* name, const std::string& bytes, const TextScan& s, DataCheckReport& r) {
  // A ^Z as the very last byte hides nothing and is not reported. In a file of 100 bytes, one at
  // offset 89 hides 100 - 89 - 1 = 10.
  if (s.ctrlZAt >= 0 && size_t(s.ctrlZAt) + 1 < bytes.size())
    r.problems.push_back(std::string(name) + Fmt(": a ^Z byte at offset %ld hides the ", s.ctrlZAt) +
                         CountOf(long(bytes.size()) - s.ctrlZAt - 1, "byte", "bytes") + " after it");
  if (s.openEnd)
    r.notes.push_back(std::string(name) + ": its last line has no line end (a write cut short); the board ends it before it appends");
}

// The text is scanned first, since its number of lines is the limit for the headers. The headers
// are then walked in file order, each expected to start where the earlier messages' lines end.
void CheckMessages(DataCheckReport& r) {
  std::string headerBytes, textBytes;
  bool haveHeaders = ReadWhole("MESSAGE.QFD", headerBytes);
  bool haveText = ReadWhole("MSGTEXT.QFD", textBytes);
  if (!haveHeaders || !haveText) {
    r.problems.push_back("MESSAGE.QFD or MSGTEXT.QFD is missing (the next start makes both anew, losing every message)");
    return;
  }
  TextScan text = ScanText(textBytes);
  CheckTextFile("MSGTEXT.QFD", textBytes, text, r);
  if (text.longest > 78) r.notes.push_back(Fmt("MSGTEXT.QFD has a line of %ld characters; the editor keeps 78", text.longest));
  auto headers = Records<MessageHeader>("MESSAGE.QFD", headerBytes, r);
  long sum = 0;
  long nextFree = 1;
  for (size_t i = 0; i < headers.size(); ++i) {
    const MessageHeader& h = headers[i];
    std::string where = Fmt("MESSAGE.QFD message %ld", long(i + 1));
    CheckString(h.To, where + " To", r);
    CheckString(h.From, where + " From", r);
    CheckString(h.Subject, where + " Subject", r);
    CheckBool(h.Private, where + " Private", r);
    CheckBool(h.Read, where + " Read", r);
    long first = h.FirstLine.Unsigned(), count = h.LineCount.Unsigned();
    if (count > 88) r.problems.push_back(where + Fmt(": %ld lines; a message has at most 88", count));
    // A message without lines claims none, so its first line number is not tested.
    if (count == 0) continue;
    sum += count;
    if (first < 1 || first + count - 1 > text.lines) {
      r.problems.push_back(where + Fmt(": lines %ld to %ld lie outside MSGTEXT.QFD's ", first, first + count - 1) +
                           CountOf(text.lines, "line", "lines"));
    } else if (first < nextFree) {
      r.problems.push_back(where + Fmt(": starts at line %ld, inside the lines of an earlier message (next free line %ld)", first, nextFree));
    } else if (first > nextFree) {
      r.notes.push_back(where + ": " + CountOf(first - nextFree, "line before it belongs", "lines before it belong") +
                        " to no message (an interrupted save)");
    }
    // Moves only forward, so a short message that overlaps an earlier one does not free lines
    // already claimed.
    if (first + count > nextFree) nextFree = first + count;
  }
  if (sum < text.lines && nextFree <= text.lines)
    r.notes.push_back("MSGTEXT.QFD: " + CountOf(text.lines - nextFree + 1, "line at its end belongs", "lines at its end belong") +
                      " to no message (an interrupted save)");
}

void CheckComments(DataCheckReport& r) {
  std::string bytes;
  if (!ReadWhole("COMMENTS.QFD", bytes)) {
    r.problems.push_back("COMMENTS.QFD is missing (callers' comments would stop the board)");
    return;
  }
  CheckTextFile("COMMENTS.QFD", bytes, ScanText(bytes), r);
}

}  // namespace

// Each check reads its own files and returns early only for itself, so a missing file does not
// keep the others from being tested.
DataCheckReport CheckBoardFiles() {
  DataCheckReport r;
  CheckUsers(r);
  CheckConfig(r);
  CheckMaint(r);
  CheckMessages(r);
  CheckComments(r);
  return r;
}

// The same checks without COMMENTS.QFD, so trouble in that file does not show up in
// ReportDamagedFiles.
DataCheckReport CheckRecordFiles() {
  DataCheckReport r;
  CheckUsers(r);
  CheckConfig(r);
  CheckMaint(r);
  CheckMessages(r);
  return r;
}

void ReportDamagedFiles() {
  // The loop holds on to the member of the returned report, which keeps the whole temporary alive
  // until the loop ends. Only problems are shown and logged; the notes are dropped.
  for (const std::string& p : CheckRecordFiles().problems) {
    ConWriteLn("\xfe " + p);
    LogEvent("damaged file: " + p);
  }
}
