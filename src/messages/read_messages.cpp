// Reading the message base by number. A private message shows its header
// only, to every caller. Lines are numbered unsigned, so a message base may
// reach line 65535 of MSGTEXT.QFD.
#include "messages/read_messages.h"

#include "control/io_check.h"
#include "control/records.h"
#include "messages/message_files.h"
#include "runtime/files.h"
#include "term/output.h"
#include "term/replies.h"

namespace {

MessageHeader Header;
TextFile MessageText;
PString TextLine;

long MessageCount() {
  RecordFile headers;
  IoCheck(RecOpen(headers, "MESSAGE.QFD", kMessageHeaderSize));
  long count = 0;
  IoCheck(RecCount(headers, count));
  IoCheck(RecClose(headers));
  return count;
}

// The whole answer as a number; false when any character is not a digit.
bool AnswerNumber(const PString& answer, long& number) {
  number = 0;
  for (char c : answer.View()) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
  }
  return true;
}

// The header lines and, for a public message, its text. A line that met a
// dropped carrier ends it: every further line would only meet the dropped
// carrier and reset the modem once more.
void SendHeaderAndText() {
  if (!SendLines({"To      : " + Header.To, "From    : " + Header.From, "Subject : " + Header.Subject})) return;
  Print("Private : ");
  if (HangUpFlag) return;
  if (Header.Private) {
    PrintLn("True");
    return;
  }
  PrintLn("False");
  if (HangUpFlag) return;
  Print("Read    : ");
  if (HangUpFlag) return;
  if (!SendLines({Header.Read ? "True" : "False", ""})) return;
  for (long skip = long(Header.FirstLine.Unsigned()) - 1; skip > 0 && !TextEof(MessageText); --skip)
    IoCheck(TextReadLine(MessageText, TextLine));
  for (long n = Header.LineCount.Unsigned(); n > 0 && !HangUpFlag && !TextEof(MessageText); --n) {
    IoCheck(TextReadLine(MessageText, TextLine));
    PrintLn(TextLine);
  }
  PrintLn();
}

}  // namespace

void ReadMessages() {
  PString answer;
  // A message or line that met a dropped carrier ends the reading before
  // the next range line.
  while (!HangUpFlag) {
    long count = MessageCount();
    Print("Message range: 1 to ");
    if (HangUpFlag) return;
    PrintLn(IntStr(count));
    if (!Ask("[MSG #],[(N)ext],[Forward],[Reverse],[Quit]?[#/N/F/R/Q]: ", 3, answer)) return;
    uint8_t key = FirstKey(answer);
    if (key >= '1' && key <= '9') {
      long number;
      if (AnswerNumber(answer, number) && number <= count) ShowMessage(int16_t(number));
    } else if (key == 'N' || key == 'F' || key == 'R') {
      PrintLn("Sorry, that feature is currently unavailable. It will be implemented soon!");
    } else if (key == 'Q') {
      return;
    }
  }
}

void ShowMessage(int16_t number) {
  RecordFile headers;
  IoCheck(RecOpen(headers, "MESSAGE.QFD", kMessageHeaderSize));
  IoCheck(TextOpenRead(MessageText, "MSGTEXT.QFD"));
  IoCheck(RecSeek(headers, number - 1));
  IoCheck(RecRead(headers, &Header));
  SendHeaderAndText();
  IoCheck(TextClose(MessageText));
  IoCheck(RecClose(headers));
}
