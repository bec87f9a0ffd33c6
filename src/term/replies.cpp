// Helpers for the caller's replies.
#include "term/replies.h"

#include "control/records.h"
#include "term/input.h"
#include "term/output.h"

// Prompts go out through Print and answers come back through InputLine or WaitKey, with HangUpFlag
// tested between steps because more output on a dropped line could run Disconnect again.
const char* const kPressAnyKey = "\x8c" "<" "\x89" "PRESS ANY KEY TO CONTINUE" "\x8c" ">";

bool Ask(const PString& prompt, int maxLength, PString& reply, bool masked) {
  if (HangUpFlag) return false;
  Print(prompt);
  if (HangUpFlag) return false;
  InputLine(maxLength, reply, masked);
  return !HangUpFlag;
}

uint8_t FirstKey(const PString& reply) {
  if (reply.Empty()) return 0;
  return UpperCase(reply)[0];
}

uint8_t AskYesNo(const PString& prompt) {
  PString reply;
  if (!Ask(prompt, 1, reply)) return 0;
  uint8_t key = FirstKey(reply);
  // Typing "yes" counts as Y: InputLine cuts it to "y" and FirstKey raises that to 'Y'.
  return key == 'Y' || key == 'N' ? key : 0;
}

uint8_t AskUntilYesNo(const PString& prompt) {
  uint8_t key;
  do {
    // A hang-up also gives 0, so the loop must test the flag or it would spin forever.
    key = AskYesNo(prompt);
  } while (key == 0 && !HangUpFlag);
  return key;
}

bool SendLines(std::initializer_list<PString> lines) {
  for (const PString& line : lines) {
    if (HangUpFlag) return false;
    // An abort key cuts only this line, since PrintLn clears OutputAbortFlag when the next one
    // starts.
    PrintLn(line);
  }
  return !HangUpFlag;
}

void PressAnyKey(const PString& promptLine) {
  if (HangUpFlag) return;
  PrintLn(promptLine);
  if (HangUpFlag) return;
  WaitKey();
}

PString WithoutEofBytes(const PString& line) {
  PString clean;
  for (char c : line.View())
    if (uint8_t(c) != 0x1A) clean.Append(uint8_t(c));
  return clean;
}
