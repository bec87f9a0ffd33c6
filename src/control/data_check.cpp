// The file checker: every rule the board's files keep, tested from the bytes.
#include "control/data_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "control/check_advice.h"
#include "control/records.h"
#include "messages/message_files.h"
#include "pc/console.h"
#include "runtime/call_log.h"
#include "runtime/regular_file.h"

namespace {

// A file read front to back a block at a time through one fixed buffer, so
// that a check takes the same memory whatever the file's size.
class BlockReader {
 public:
  BlockReader() = default;
  BlockReader(const BlockReader&) = delete;
  BlockReader& operator=(const BlockReader&) = delete;
  ~BlockReader() {
    if (fd_ >= 0) ::close(fd_);
  }

  // False when the file is missing, unreadable or not a plain file (a
  // directory under the file's name, say).
  bool Open(const char* name) {
    if (OpenRegularFile(name, O_RDONLY, 0, LinkRule::Follow, fd_) != 0) return false;
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return false;
    size_ = size_t(st.st_size);
    return true;
  }
  // The file's length as it was opened.
  size_t Size() const { return size_; }
  // A read failed, or the file was cut short while it was read.
  bool Failed() const { return failed_; }

  // The next n bytes into out; false (and Failed) when the file ends first.
  bool Take(void* out, size_t n) {
    uint8_t* o = static_cast<uint8_t*>(out);
    while (n > 0) {
      if (pos_ == end_ && !Fill()) return false;
      size_t k = std::min(n, end_ - pos_);
      std::memcpy(o, buf_ + pos_, k);
      o += k;
      pos_ += k;
      n -= k;
    }
    return true;
  }
  // The next bytes, as many as the buffer holds (0 at the end).
  size_t Some(const uint8_t*& p) {
    if (pos_ == end_ && !Fill()) return 0;
    p = buf_ + pos_;
    size_t k = end_ - pos_;
    pos_ = end_;
    return k;
  }
  // n bytes at an offset, apart from the front-to-back reading.
  bool ReadAt(size_t offset, void* out, size_t n) {
    ssize_t k;
    do {
      k = ::pread(fd_, out, n, off_t(offset));
    } while (k < 0 && errno == EINTR);
    if (k == ssize_t(n)) return true;
    failed_ = true;
    return false;
  }

 private:
  bool Fill() {
    if (offset_ >= size_) return false;
    ssize_t k;
    do {
      k = ::read(fd_, buf_, std::min(sizeof buf_, size_ - offset_));
    } while (k < 0 && errno == EINTR);
    if (k <= 0) {
      failed_ = true;
      return false;
    }
    offset_ += size_t(k);
    pos_ = 0;
    end_ = size_t(k);
    return true;
  }

  int fd_ = -1;
  size_t size_ = 0;
  size_t offset_ = 0;  // of the byte after the buffer's last
  size_t pos_ = 0, end_ = 0;
  bool failed_ = false;
  uint8_t buf_[64 * 1024];
};

// Takes up to three numbers, all as long, so formats must use %ld; arguments the format does not
// use are ignored. The result is cut at 255 characters, which is why names and other strings are
// joined on outside.
std::string Fmt(const char* fmt, long a = 0, long b = 0, long c = 0) {
  char buf[256];
  std::snprintf(buf, sizeof buf, fmt, a, b, c);
  return buf;
}

// The whole records of a record file, one at a time; reports a length that
// is not a multiple of the record's.
template <typename Record>
class Records {
 public:
  Records(const char* name, BlockReader& in, DataCheckReport& r) : in_(in), count_(in.Size() / sizeof(Record)) {
    const size_t size = sizeof(Record), bytes = in.Size();
    if (bytes % size != 0) {
      r.problems.push_back(std::string(name) + ": " + CountOf(long(bytes), "byte is", "bytes is") +
                           Fmt(" not a whole number of %ld-byte records (", long(size)) +
                           CountOf(long(bytes % size), "byte", "bytes") + " of a torn last record)");
    }
  }
  size_t Count() const { return count_; }
  // The next record; false past the last whole one.
  bool Next(Record& out) {
    if (next_ >= count_ || !in_.Take(&out, sizeof out)) return false;
    ++next_;
    return true;
  }

 private:
  BlockReader& in_;
  size_t count_;
  size_t next_ = 0;
};

template <int N>
void CheckString(const PStr<N>& s, const std::string& where, DataCheckReport& r) {
  // The length byte comes raw from the file and can exceed the N characters the field has room
  // for.
  if (s.len > N) r.problems.push_back(where + Fmt(": length byte %ld is over the field's %ld characters", s.len, N));
}

void CheckBool(uint8_t b, const std::string& where, DataCheckReport& r) {
  if (b > 1) r.problems.push_back(where + Fmt(": boolean byte %ld is neither 0 nor 1", b));
}

// A file that cannot be read half way is reported as unreadable alone: what
// its check found before the failed read is taken back.
struct ReportMark {
  size_t problems, notes;
  explicit ReportMark(const DataCheckReport& r) : problems(r.problems.size()), notes(r.notes.size()) {}
  void Undo(DataCheckReport& r) const {
    r.problems.resize(problems);
    r.notes.resize(notes);
  }
};

void CheckUsers(DataCheckReport& r) {
  const ReportMark mark(r);
  BlockReader in;
  if (!in.Open("USERS.QFD")) {
    r.problems.push_back("USERS.QFD is missing or cannot be read");
    return;
  }
  Records<UserRecord> users("USERS.QFD", in, r);
  if (const size_t tornBytes = in.Size() % sizeof(UserRecord); tornBytes != 0) {
    std::string tail(tornBytes, '\0');
    if (in.ReadAt(users.Count() * sizeof(UserRecord), tail.data(), tornBytes)) {
      std::string torn = TornUserName(long(users.Count()), tail);
      if (!torn.empty()) r.problems.back() += ": the torn record is " + torn + "'s";
    }
  }
  if (users.Count() % 2 != 0)
    r.notes.push_back("USERS.QFD holds " + CountOf(long(users.Count()), "record", "records") +
                      ": it ends in the filler of an interrupted registration, which the next registration uses");
  UserRecord u, sysOp;
  for (size_t i = 0; users.Count() >= 2 && users.Next(u); ++i) {
    if (i % 2 == 0) continue;  // the filler records
    if (i == 1) sysOp = u;
    std::string where = Fmt("USERS.QFD record %ld", long(i));
    CheckBool(u.Validated, where + " Validated", r);
    CheckBool(u.SysOp, where + " SysOp", r);
    if (u.FirstName.Empty() || u.LastName.Empty()) r.problems.push_back(where + ": a name is empty");
    if (!(UpperCase(u.FirstName) == u.FirstName) || !(UpperCase(u.LastName) == u.LastName))
      r.problems.push_back(where + ": a name is not in upper case, so no log-on can find it");
  }
  if (in.Failed()) {
    mark.Undo(r);
    r.problems.push_back("USERS.QFD is missing or cannot be read");
    return;
  }
  if (users.Count() < 2) {
    r.problems.push_back("USERS.QFD holds no SysOp record (record 1)");
    return;
  }
  if (!(sysOp.FirstName == "SYSTEM") || !(sysOp.LastName == "OPERATOR") || sysOp.SysOp != 1)
    r.problems.push_back("USERS.QFD record 1 is not the SysOp's record (SYSTEM OPERATOR with SysOp rights)");
}

// The first record of a one-record file (CONFIG.QFD, MAINT.QFD); false
// with the problems said when there is none to check.
template <typename Record>
bool FirstRecord(const char* name, const char* unreadable, Record& out, DataCheckReport& r) {
  const ReportMark mark(r);
  BlockReader in;
  if (in.Open(name)) {
    Records<Record> records(name, in, r);
    if (records.Next(out)) return true;
    if (!in.Failed()) {
      r.problems.push_back(std::string(name) + " holds no record");
      return false;
    }
  }
  mark.Undo(r);
  r.problems.push_back(unreadable);
  return false;
}

void CheckConfig(DataCheckReport& r) {
  ConfigRecord c;
  if (!FirstRecord("CONFIG.QFD", "CONFIG.QFD is missing or cannot be read (the next start asks the questions again)", c, r))
    return;
  if (c.ComPort.Get() != 1 && c.ComPort.Get() != 2) r.problems.push_back(Fmt("CONFIG.QFD: COM port %ld is not 1 or 2", c.ComPort.Get()));
  int speed = c.DefaultSpeed.Get();
  if (speed != 300 && speed != 1200 && speed != 2400) r.problems.push_back(Fmt("CONFIG.QFD: default speed %ld is not 300, 1200 or 2400", speed));
  CheckBool(c.VoiceValidation, "CONFIG.QFD VoiceValidation", r);
  CheckBool(c.SpeakerOn, "CONFIG.QFD SpeakerOn", r);
}

void CheckMaint(DataCheckReport& r) {
  MaintRecord m;
  FirstRecord("MAINT.QFD", "MAINT.QFD is missing or cannot be read", m, r);
}

// Lines of a text file as the board reads it, and where a ^Z stops it.
struct TextScan {
  long lines = 0;
  long longest = 0;
  long ctrlZAt = -1;  // byte offset of the first ^Z, -1 for none
  bool openEnd = false;  // the last line has no CR
  size_t bytes = 0;      // the file's length
};

// The whole file a block at a time; false when a read failed.
bool ScanText(BlockReader& in, TextScan& s) {
  long len = 0;
  bool inLine = false;
  bool afterCr = false;  // an LF right after a CR belongs to its line end
  size_t at = 0;
  const uint8_t* p;
  for (size_t n; s.ctrlZAt < 0 && (n = in.Some(p)) > 0; at += n) {
    for (size_t i = 0; i < n; ++i) {
      uint8_t c = p[i];
      if (afterCr) {
        afterCr = false;
        if (c == '\n') continue;
      }
      if (c == 0x1A) {
        s.ctrlZAt = long(at + i);
        break;
      }
      if (c == '\r') {
        ++s.lines;
        if (len > s.longest) s.longest = len;
        len = 0;
        inLine = false;
        afterCr = true;
        continue;
      }
      ++len;
      inLine = true;
    }
  }
  if (inLine) {
    ++s.lines;
    if (len > s.longest) s.longest = len;
    s.openEnd = true;
  }
  s.bytes = in.Size();
  return !in.Failed();
}

void CheckTextFile(const char* name, const TextScan& s, DataCheckReport& r) {
  if (s.ctrlZAt >= 0 && size_t(s.ctrlZAt) + 1 < s.bytes)
    r.problems.push_back(std::string(name) + Fmt(": a ^Z byte at offset %ld hides the ", s.ctrlZAt) +
                         CountOf(long(s.bytes) - s.ctrlZAt - 1, "byte", "bytes") + " after it");
  if (s.openEnd)
    r.notes.push_back(std::string(name) + ": its last line has no line end (a write cut short); the board ends it before it appends");
}

void CheckMessages(DataCheckReport& r) {
  const char* const missing = "MESSAGE.QFD or MSGTEXT.QFD is missing (the next start makes both anew, losing every message)";
  const ReportMark mark(r);
  BlockReader headerFile, textFile;
  bool haveHeaders = headerFile.Open("MESSAGE.QFD");
  bool haveText = textFile.Open("MSGTEXT.QFD");
  TextScan text;
  if (!haveHeaders || !haveText || !ScanText(textFile, text)) {
    r.problems.push_back(missing);
    return;
  }
  CheckTextFile("MSGTEXT.QFD", text, r);
  if (text.longest > 78) r.notes.push_back(Fmt("MSGTEXT.QFD has a line of %ld characters; the editor keeps 78", text.longest));
  Records<MessageHeader> headers("MESSAGE.QFD", headerFile, r);
  long sum = 0;
  long nextFree = 1;
  MessageHeader h;
  for (size_t i = 0; headers.Next(h); ++i) {
    std::string where = Fmt("MESSAGE.QFD message %ld", long(i + 1));
    CheckString(h.To, where + " To", r);
    CheckString(h.From, where + " From", r);
    CheckString(h.Subject, where + " Subject", r);
    CheckBool(h.Private, where + " Private", r);
    CheckBool(h.Read, where + " Read", r);
    long first = h.FirstLine.Unsigned(), count = h.LineCount.Unsigned();
    if (count > 88) r.problems.push_back(where + Fmt(": %ld lines; a message has at most 88", count));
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
    if (first + count > nextFree) nextFree = first + count;
  }
  if (headerFile.Failed()) {
    mark.Undo(r);
    r.problems.push_back(missing);
    return;
  }
  if (sum < text.lines && nextFree <= text.lines)
    r.notes.push_back("MSGTEXT.QFD: " + CountOf(text.lines - nextFree + 1, "line at its end belongs", "lines at its end belong") +
                      " to no message (an interrupted save)");
}

void CheckComments(DataCheckReport& r) {
  BlockReader in;
  TextScan s;
  if (!in.Open("COMMENTS.QFD") || !ScanText(in, s)) {
    r.problems.push_back("COMMENTS.QFD is missing (callers' comments would stop the board)");
    return;
  }
  CheckTextFile("COMMENTS.QFD", s, r);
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
