// The message base's two files: MESSAGE.QFD holds one header per message,
// MSGTEXT.QFD the lines of all messages one after another; a header finds
// its text by line number, so a message's text goes first and its header
// last.
#include "messages/message_files.h"

#include "control/io_check.h"
#include "control/records.h"
#include "pc/console.h"
#include "runtime/files.h"

namespace {

const char* const kHeaderFile = "MESSAGE.QFD";
const char* const kTextFile = "MSGTEXT.QFD";

TextFile MessageText;

}  // namespace

void CreateMessageFiles() {
  // The two files only make sense together: either one missing replaces both.
  if (FileExists(kHeaderFile) && FileExists(kTextFile)) return;
  ConWriteLn("\xfe MESSAGE.QFD or MSGTEXT.QFD file not found.");
  ConWriteLn("\xfe Initializing message files");
  ConWriteLn("\xfe Creating MESSAGE.QFD");
  RecordFile headers;
  IoCheck(RecCreate(headers, kHeaderFile, kMessageHeaderSize));
  MessageHeader first{};
  first.To = "All";
  first.From = "Quasarfall BBS v.1.00C Beta";  // cut to the field's 20
  first.Subject = "SUCCESS!";
  first.Private = 0;
  first.Read = 0;
  first.FirstLine = 1;
  first.LineCount = 1;
  IoCheck(RecWrite(headers, &first));
  IoCheck(RecClose(headers));
  ConWriteLn("\xfe MESSAGE.QFD created.");
  ConWriteLn("\xfe Creating MSGTEXT.QFD");
  TextFile text;
  IoCheck(TextCreate(text, kTextFile));
  IoCheck(TextWriteLine(text, "Quasarfall BBS v.1.00C Beta is now up and functioning!"));
  IoCheck(TextClose(text));
  ConWriteLn("\xfe MSGTEXT.QFD created.");
}

bool AppendMessage(MessageHeader& header, const MessageLine* lines, int lineCount) {
  RecordFile headers;
  IoCheck(RecOpen(headers, kHeaderFile, kMessageHeaderSize));
  long messages = 0;
  IoCheck(RecCount(headers, messages));
  IoCheck(RecSeek(headers, messages));
  // FirstLine comes from the real line count, so lines left by a save that
  // stopped half-way do not shift later messages.
  long textLines = 0;
  PString line;
  IoCheck(TextOpenRead(MessageText, kTextFile));
  while (!TextEof(MessageText)) {
    IoCheck(TextReadLine(MessageText, line));
    ++textLines;
  }
  IoCheck(TextClose(MessageText));
  if (textLines + (lineCount > 0 ? lineCount : 1) > kLastMessageLine) {
    IoCheck(RecClose(headers));
    return false;
  }
  header.Read = 0;
  header.LineCount = lineCount;
  IoCheck(TextAppend(MessageText, kTextFile));
  for (int i = 0; i < lineCount; ++i) IoCheck(TextWriteLine(MessageText, lines[i]));
  IoCheck(TextClose(MessageText));
  header.FirstLine = int(textLines + 1);
  IoCheck(RecWrite(headers, &header));
  IoCheck(RecClose(headers));
  return true;
}
