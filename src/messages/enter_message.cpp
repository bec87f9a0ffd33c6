// Entering a message: addressee, subject, a line editor with no wrap and no
// corrections, then the save and private questions. The sender is always the
// caller on line. Nothing touches the message files before the save.
#include "messages/enter_message.h"

#include "control/globals.h"
#include "messages/message_files.h"
#include "term/output.h"
#include "term/replies.h"

namespace {

// Lines a message may hold; the editor ends at the line after the last.
constexpr int kMaxLines = 88;

MessageHeader Header;
MessageLine Lines[kMaxLines + 2];
PString Reply;

// The line editor; the number of lines typed, or -1 when the call ended.
int EditLines() {
  int i = 0;
  do {
    ++i;
    if (!Ask("->", 78, Reply)) return -1;
    Lines[i] = WithoutEofBytes(Reply);
    if (i == kMaxLines + 1) Lines[i].Clear();
  } while (!Lines[i].Empty());
  return i - 1;
}

}  // namespace

void EnterMessage() {
  for (MessageLine& line : Lines) line.Clear();
  Header = MessageHeader();
  if (AskUntilYesNo("Do you want to enter a message?[Y/N]: ") != 'Y') return;
  if (!Ask("To[ALL] : ", 20, Reply)) return;
  Header.To = Reply.Empty() ? PString("All") : Reply;
  if (!Ask("Subject : ", 20, Reply)) return;
  Header.Subject = Reply;
  Header.From = CurrentUser.FirstName + " " + CurrentUser.LastName;
  PString ruler = "  |";
  for (int i = 0; i < 74; ++i) ruler.Append(uint8_t('-'));
  ruler.Append(uint8_t('|'));
  if (!SendLines({"You may enter your message now. There is no line wrap and long line will",
                  "be trucated. Press [ENTER] on a blank line when finished.", ruler}))
    return;
  int lineCount = EditLines();
  if (lineCount < 0) return;
  uint8_t save = AskUntilYesNo("Do you want to save this message?[Y/N]: ");
  if (save == 0) return;
  if (save == 'N') {
    PrintLn("Message NOT saved.");
    return;
  }
  uint8_t priv = AskUntilYesNo("Is this a private message?[Y/N]: ");
  if (priv == 0) return;
  Header.Private = priv == 'Y';
  if (!AppendMessage(Header, Lines + 1, lineCount)) {
    SendLines({"The message base is full.", "Message NOT saved."});
    return;
  }
  PrintLn("Message saved!");
}
