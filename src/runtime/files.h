// Files in the current directory, as the run-time library offers them.
//
// Record files: fixed-size records with no header; record n starts at byte
// n * size. Text files: lines that end in CR LF; reading takes a line up to
// its CR and skips the LF right after it (a lone LF is an ordinary byte),
// keeps at most 255 bytes of a line (the rest up to the CR is skipped), and
// treats a ^Z (1Ah) byte as the end of the file.
//
// Every operation returns 0 or an error number: the OS error (errno) where
// the OS gave one, else the run-time's own: 100 read past the end, 101 disk
// write error (short write), 103 file not open. Names are the board's own
// texts, used as they are (no path search).
#pragma once

#include <cstdint>
#include <string>

#include "runtime/pstring.h"
#include "runtime/regular_file.h"

struct RecordFile {
  int fd = -1;
  int recSize = 0;
  int64_t pos = 0;  // byte offset of the next read or write
  PString name;  // for the caller log's line of a failed operation
};

// Create (or truncate) a record file, open for reading and writing at record 0.
int RecCreate(RecordFile& f, const PString& name, int recSize);
// Open an existing record file for reading and writing at record 0.
int RecOpen(RecordFile& f, const PString& name, int recSize);
int RecSeek(RecordFile& f, long recordNo);
// Read or write one whole record at the current position and move past it.
// A read that finds less than a whole record fails with 100.
int RecRead(RecordFile& f, void* record);
int RecWrite(RecordFile& f, const void* record);
// Number of whole records in the file.
int RecCount(RecordFile& f, long& count);
// Bytes past the last whole record (a torn record, left by a file cut
// short): their count, 0 for none, and a copy of them appended to the file
// sideName, where they stay for the SysOp (never through a symbolic link).
int RecKeepTornTail(RecordFile& f, const PString& sideName, long& tornBytes);
int RecClose(RecordFile& f);

struct TextFile {
  int fd = -1;
  bool writing = false;
  bool eofSeen = false;  // a ^Z was met, or the data ran out
  int bufPos = 0;
  int bufLen = 0;
  PString name;  // for the caller log's line of a failed operation
  uint8_t buf[4096];
};

// Create (or truncate) a text file for writing. A file the board makes for
// a program it runs (LinkRule::Refuse) is never written through a symbolic
// link: the create fails with ELOOP.
int TextCreate(TextFile& f, const PString& name, LinkRule links = LinkRule::Follow);
// Open an existing text file for reading from its start.
int TextOpenRead(TextFile& f, const PString& name);
// Open an existing text file for writing at its end.
int TextAppend(TextFile& f, const PString& name);
// Read the next line (see the rules above). At the end: an empty line.
int TextReadLine(TextFile& f, PString& line);
// End of file: no more data, or the next byte is ^Z.
bool TextEof(TextFile& f);
// Write the text and CR LF.
int TextWriteLine(TextFile& f, const PString& line);
// Write the text without a line end.
int TextWrite(TextFile& f, const PString& text);
// Flush and close.
int TextClose(TextFile& f);

// The text for an error number these operations return.
const char* FileErrorText(int err);
// The last operation that failed, as the caller log names it ("create",
// "write", ...) and the file's name; empty until one fails.
struct FileFailure {
  std::string operation, name;
};
const FileFailure& LastFileFailure();

// The name is a regular file of no bytes at all.
bool FileIsEmpty(const PString& name);

// The file can be opened for reading as a text file (not a directory).
bool FileCanOpen(const PString& name);
