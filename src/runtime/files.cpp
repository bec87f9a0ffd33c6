// Record files and text files in the current directory, with the error
// numbers the run-time reports: the OS's errno, or its own 100 (read
// past the end), 101 (short write) and 103 (file not open).
#include "runtime/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <string>

#include "runtime/call_log.h"
#include "runtime/regular_file.h"

namespace {

constexpr int kReadPastEnd = 100;
constexpr int kShortWrite = 101;
constexpr int kNotOpen = 103;
constexpr uint8_t kCtrlZ = 0x1A;
constexpr uint8_t kCr = 13;
constexpr uint8_t kLf = 10;
// An editor that pads the file to its block size leaves the ^Z in the last
// block; appending overwrites it there so the new lines are not hidden.
constexpr int kCtrlZBlock = 128;

std::string Name(const PString& name) { return name.Str(); }

FileFailure lastFailure;

// Every failure the run-time reports goes into the caller log with the
// file's name and the operation; the board then stops with the number.
int Logged(int err, const char* op, const PString& name) {
  if (err != 0) {
    lastFailure = {op, Name(name)};
    LogEvent("file error " + std::to_string(err) + " (" + FileErrorText(err) + "): " + op + " " + Name(name));
  }
  return err;
}

// Only a regular file is a file here (see regular_file.h): anything else
// under a board file's name is refused, a directory as EISDIR, the rest as
// ENXIO, which is what the OS itself says of a FIFO it cannot open without
// waiting.
int OpenFd(const PString& name, int flags, int& fd, LinkRule links = LinkRule::Follow) {
  return OpenRegularFile(Name(name), flags, 0666, links, fd);
}

void CloseQuietly(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

int CloseFd(int& fd) {
  if (fd < 0) return kNotOpen;
  int rc = ::close(fd);
  fd = -1;
  // The descriptor is gone even when close reports EINTR.
  return rc != 0 && errno != EINTR ? errno : 0;
}

// Read exactly n bytes; fewer because the data ended is 100. With at, at
// that offset (which moves past what was read) and not the descriptor's.
int ReadAll(int fd, uint8_t* p, size_t n, int64_t* at = nullptr) {
  while (n > 0) {
    ssize_t k = at ? ::pread(fd, p, n, off_t(*at)) : ::read(fd, p, n);
    if (k < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (k == 0) return kReadPastEnd;
    p += k;
    if (at) *at += k;
    n -= size_t(k);
  }
  return 0;
}

int WriteAll(int fd, const uint8_t* p, size_t n, int64_t* at) {
  while (n > 0) {
    ssize_t k = at ? ::pwrite(fd, p, n, off_t(*at)) : ::write(fd, p, n);
    if (k < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (k == 0) return kShortWrite;
    p += k;
    if (at) *at += k;
    n -= size_t(k);
  }
  return 0;
}

// A write that fails half-way (disk full, file size limit) has already put
// part of its bytes at the end of the file: a torn record or a line without
// its end, which the next append would build on. Cut the file back to the
// length it had, so a failed write leaves it as it was.
int WriteWhole(int fd, const uint8_t* p, size_t n, int64_t* at = nullptr) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return errno;
  int err = WriteAll(fd, p, n, at);
  if (err != 0) {
    struct stat now {};
    if (::fstat(fd, &now) == 0 && now.st_size > st.st_size) (void)::ftruncate(fd, st.st_size);
  }
  return err;
}

void ResetText(TextFile& f, int fd, bool writing) {
  f.fd = fd;
  f.writing = writing;
  f.eofSeen = false;
  f.bufPos = 0;
  f.bufLen = 0;
}

// Make sure a byte is buffered. 0 with bufPos < bufLen, or 0 with eofSeen
// when the data has ended, or the read's error.
int FillText(TextFile& f) {
  if (f.bufPos < f.bufLen || f.eofSeen) return 0;
  f.bufPos = 0;
  f.bufLen = 0;
  for (;;) {
    ssize_t k = ::read(f.fd, f.buf, sizeof f.buf);
    if (k < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (k == 0) f.eofSeen = true;
    f.bufLen = int(k);
    return 0;
  }
}

// Next byte without taking it; false at the end (data gone or ^Z).
int PeekText(TextFile& f, bool& have, uint8_t& c) {
  have = false;
  if (int err = FillText(f)) return err;
  if (f.eofSeen) return 0;
  c = f.buf[f.bufPos];
  if (c == kCtrlZ) {
    f.eofSeen = true;
    return 0;
  }
  have = true;
  return 0;
}

// Drop a ^Z in the last block of a file about to be appended to, and what
// follows it.
int CutTrailingCtrlZ(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return errno;
  off_t size = st.st_size;
  if (size <= 0) return 0;
  off_t start = size > kCtrlZBlock ? size - kCtrlZBlock : 0;
  uint8_t block[kCtrlZBlock];
  ssize_t k;
  do {
    k = ::pread(fd, block, size_t(size - start), start);
  } while (k < 0 && errno == EINTR);
  if (k < 0) return errno;
  const void* z = std::memchr(block, kCtrlZ, size_t(k));
  if (!z) return 0;
  off_t at = start + (static_cast<const uint8_t*>(z) - block);
  return ::ftruncate(fd, at) != 0 ? errno : 0;
}

// A last line without its CR (left by a torn write, or by an editor that
// ends the file without one) would run into the first line appended, and a
// message's first line number would then point one line too far. End it.
int EndLastLine(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return errno;
  if (st.st_size <= 0) return 0;
  uint8_t tail[2] = {0, 0};
  size_t want = st.st_size >= 2 ? 2 : 1;
  ssize_t k;
  do {
    k = ::pread(fd, tail, want, st.st_size - off_t(want));
  } while (k < 0 && errno == EINTR);
  if (k < 0) return errno;
  if (size_t(k) != want) return kReadPastEnd;
  uint8_t last = tail[want - 1];
  if (last == kCr || (last == kLf && want == 2 && tail[0] == kCr)) return 0;
  static const uint8_t kLineEnd[2] = {kCr, kLf};
  return WriteWhole(fd, kLineEnd, 2);
}

}  // namespace

// --- Record files ---------------------------------------------------------

namespace {

int OpenRecordFile(RecordFile& f, const PString& name, int recSize, int flags) {
  CloseQuietly(f.fd);
  f.recSize = 0;
  if (recSize <= 0) return EINVAL;
  int fd;
  if (int err = OpenFd(name, flags, fd)) return err;
  f.fd = fd;
  f.recSize = recSize;
  f.pos = 0;
  return 0;
}

}  // namespace

int RecCreate(RecordFile& f, const PString& name, int recSize) {
  f.name = name;
  return Logged(OpenRecordFile(f, name, recSize, O_RDWR | O_CREAT | O_TRUNC), "create", name);
}

int RecOpen(RecordFile& f, const PString& name, int recSize) {
  f.name = name;
  return Logged(OpenRecordFile(f, name, recSize, O_RDWR), "open", name);
}

int RecSeek(RecordFile& f, long recordNo) {
  if (f.fd < 0) return Logged(kNotOpen, "seek", f.name);
  if (recordNo < 0) return Logged(EINVAL, "seek", f.name);
  // Past the end is allowed: the next write extends the file, and the
  // records skipped over read as zero bytes. The position is the record
  // file's own, read and written at, not the descriptor's: a walk over the
  // records takes one call a record.
  if (recordNo > (std::numeric_limits<off_t>::max() - f.recSize) / f.recSize) return Logged(EINVAL, "seek", f.name);
  f.pos = int64_t(recordNo) * f.recSize;
  return 0;
}

int RecRead(RecordFile& f, void* record) {
  if (f.fd < 0) return Logged(kNotOpen, "read", f.name);
  return Logged(ReadAll(f.fd, static_cast<uint8_t*>(record), size_t(f.recSize), &f.pos), "read", f.name);
}

int RecWrite(RecordFile& f, const void* record) {
  if (f.fd < 0) return Logged(kNotOpen, "write", f.name);
  return Logged(WriteWhole(f.fd, static_cast<const uint8_t*>(record), size_t(f.recSize), &f.pos), "write", f.name);
}

int RecCount(RecordFile& f, long& count) {
  count = 0;
  if (f.fd < 0) return Logged(kNotOpen, "size of", f.name);
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) return Logged(errno, "size of", f.name);
  count = long(st.st_size / f.recSize);
  return 0;
}

int RecKeepTornTail(RecordFile& f, const PString& sideName, long& tornBytes) {
  tornBytes = 0;
  if (f.fd < 0) return Logged(kNotOpen, "read", f.name);
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) return Logged(errno, "read", f.name);
  const off_t whole = st.st_size / f.recSize * f.recSize;
  const size_t torn = size_t(st.st_size - whole);
  if (torn == 0) return 0;
  std::string tail(torn, '\0');
  ssize_t k;
  do {
    k = ::pread(f.fd, tail.data(), torn, whole);
  } while (k < 0 && errno == EINTR);
  if (k < 0) return Logged(errno, "read", f.name);
  if (size_t(k) != torn) return Logged(kReadPastEnd, "read", f.name);
  int side;
  // The side file is the board's own: never written through a link.
  if (int err = OpenFd(sideName, O_WRONLY | O_CREAT | O_APPEND, side, LinkRule::Refuse))
    return Logged(err, "create", sideName);
  int err = WriteWhole(side, reinterpret_cast<const uint8_t*>(tail.data()), torn);
  if (::close(side) != 0 && err == 0 && errno != EINTR) err = errno;
  if (err != 0) return Logged(err, "write", sideName);
  tornBytes = long(torn);
  return 0;
}

int RecClose(RecordFile& f) {
  f.recSize = 0;
  return Logged(CloseFd(f.fd), "close", f.name);
}

// --- Text files -----------------------------------------------------------

int TextCreate(TextFile& f, const PString& name, LinkRule links) {
  CloseQuietly(f.fd);
  ResetText(f, -1, false);
  f.name = name;
  int fd;
  if (int err = OpenFd(name, O_WRONLY | O_CREAT | O_TRUNC, fd, links)) return Logged(err, "create", name);
  ResetText(f, fd, true);
  return 0;
}

int TextOpenRead(TextFile& f, const PString& name) {
  CloseQuietly(f.fd);
  ResetText(f, -1, false);
  f.name = name;
  int fd;
  if (int err = OpenFd(name, O_RDONLY, fd)) return Logged(err, "open", name);
  ResetText(f, fd, false);
  return 0;
}

int TextAppend(TextFile& f, const PString& name) {
  CloseQuietly(f.fd);
  ResetText(f, -1, false);
  f.name = name;
  int fd;
  if (int err = OpenFd(name, O_RDWR | O_APPEND, fd)) return Logged(err, "open for appending", name);
  int err = CutTrailingCtrlZ(fd);
  if (err == 0) err = EndLastLine(fd);
  if (err != 0) {
    CloseQuietly(fd);
    return Logged(err, "open for appending", name);
  }
  ResetText(f, fd, true);
  return 0;
}

int TextReadLine(TextFile& f, PString& line) {
  line.Clear();
  if (f.fd < 0 || f.writing) return Logged(kNotOpen, "read", f.name);
  // The buffered bytes up to a CR or ^Z are taken as one run; bytes past
  // 255 are dropped up to the line's end.
  for (;;) {
    if (int err = FillText(f)) return Logged(err, "read", f.name);
    if (f.eofSeen) return 0;
    const uint8_t* run = f.buf + f.bufPos;
    const uint8_t* end = f.buf + f.bufLen;
    // The CR first, then a ^Z before it: both searches run a block at a time.
    const auto* cr = static_cast<const uint8_t*>(std::memchr(run, kCr, size_t(end - run)));
    const uint8_t* stop = cr ? cr : end;
    if (const void* eof = std::memchr(run, kCtrlZ, size_t(stop - run))) stop = static_cast<const uint8_t*>(eof);
    line.Append(std::string_view(reinterpret_cast<const char*>(run), size_t(stop - run)));
    f.bufPos += int(stop - run);
    if (stop == end) continue;  // the line goes on in the next block
    if (*stop == kCtrlZ) {
      f.eofSeen = true;
      return 0;
    }
    ++f.bufPos;  // the CR
    break;
  }
  // The line feed that completes CR LF belongs to this line.
  bool have;
  uint8_t c;
  if (int err = PeekText(f, have, c)) return Logged(err, "read", f.name);
  if (have && c == kLf) ++f.bufPos;
  return 0;
}

bool TextEof(TextFile& f) {
  if (f.fd < 0 || f.writing) return true;
  bool have;
  uint8_t c;
  // A read error is not the end: the next TextReadLine meets and reports it.
  if (PeekText(f, have, c) != 0) return false;
  return !have;
}

int TextWrite(TextFile& f, const PString& text) {
  if (f.fd < 0 || !f.writing) return Logged(kNotOpen, "write", f.name);
  return Logged(WriteWhole(f.fd, reinterpret_cast<const uint8_t*>(text.View().data()), size_t(text.Length())),
                "write", f.name);
}

int TextWriteLine(TextFile& f, const PString& line) {
  if (f.fd < 0 || !f.writing) return Logged(kNotOpen, "write", f.name);
  // One write for the line and its end, so a line is never left half-ended.
  uint8_t out[255 + 2];
  int n = line.Length();
  std::memcpy(out, line.View().data(), size_t(n));
  out[n] = kCr;
  out[n + 1] = kLf;
  return Logged(WriteWhole(f.fd, out, size_t(n) + 2), "write", f.name);
}

int TextClose(TextFile& f) {
  int err = CloseFd(f.fd);
  ResetText(f, -1, false);
  return Logged(err, "close", f.name);
}

const char* FileErrorText(int err) {
  switch (err) {
    case kReadPastEnd:
      return "Disk read error";
    case kShortWrite:
      return "Disk write error";
    case kNotOpen:
      return "File not open";
    case ELOOP:
      return "Symbolic link, not followed";
    default:
      return std::strerror(err);
  }
}

bool FileIsEmpty(const PString& name) {
  struct stat st {};
  return ::stat(Name(name).c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
}

bool FileCanOpen(const PString& name) {
  int fd;
  if (OpenFd(name, O_RDONLY, fd) != 0) return false;
  CloseQuietly(fd);
  return true;
}

const FileFailure& LastFileFailure() { return lastFailure; }
