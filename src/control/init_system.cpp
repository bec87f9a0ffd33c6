// Start-up initialisation: the screen frame, every missing data file made
// anew (USERS.QFD and CONFIG.QFD from the SysOp's answers at the console),
// missing display files reported, and the "/C" switch read. Each file is
// tested, created, written and closed before the next is tested.
#include "control/init_system.h"

#include "control/data_check.h"
#include "control/globals.h"
#include "control/io_check.h"
#include "control/records.h"
#include "messages/message_files.h"
#include "pc/console.h"
#include "runtime/call_log.h"
#include "runtime/exitproc.h"
#include "runtime/files.h"
#include "runtime/params.h"
#include "services/comments.h"
#include "term/screen_frame.h"

namespace {

// The console's line input takes up to this many characters; every text
// field of the records has room for all of them.
constexpr int kAnswerMax = 255;

// The console's input ended during the questions (standard input at its
// end, as under a service manager): nobody is there to answer them, and
// waiting would wait for ever.
[[noreturn]] void NoAnswersCanCome() {
  ConWriteLn();
  ConWriteLn("\xfe The first start needs the SysOp's answers: at a terminal, or one per line on standard input.");
  HaltFailed("first start broken off: the console's input ended during the questions",
             "make the first start at a terminal, or give the answers one per line on standard input");
}

PString AskText(const char* prompt, bool masked = false) {
  ConWrite(prompt);
  PString answer;
  if (!ConReadLineTo(answer, kAnswerMax, masked)) NoAnswersCanCome();
  return answer;
}

// A number in [lo, hi]; anything else, a line that is no number included,
// asks the same question again.
int AskNumber(const char* prompt, long lo, long hi) {
  for (;;) {
    ConWrite(prompt);
    long n = 0;
    if (ConReadNumber(n) && n >= lo && n <= hi) return int(n);
    if (ConInputEnded()) NoAnswersCanCome();
  }
}

// Only the first character counts, in either case; an empty line is no answer.
bool AskYesNo(const char* prompt) {
  for (;;) {
    PString answer = AskText(prompt);
    if (answer.Empty()) continue;
    uint8_t c = UpperCase(answer)[0];
    if (c == 'Y') return true;
    if (c == 'N') return false;
  }
}

int AskDefaultSpeed() {
  for (;;) {
    PString answer = AskText("Enter default baud rate[1-300,2-1200,3-2400]: ");
    if (answer == "1") return 300;
    if (answer == "2") return 1200;
    if (answer == "3") return 2400;
  }
}

// A first start broken off during its questions leaves USERS.QFD, or
// CONFIG.QFD after it, created but empty, and MAINT.QFD (made after both)
// not yet made. Started again, the board takes that for a first start again
// and makes each empty one of the two anew with its questions; an empty file
// holds nothing, so nothing is lost. Two empty files are that case whatever
// else is there. Any other empty or damaged file is the board's data and
// stays an error as specified.
bool firstStartAgain = false;

bool MustCreate(const char* name) { return !FileExists(name) || (firstStartAgain && FileIsEmpty(name)); }

void SayCreating(const char* name) {
  if (firstStartAgain && FileIsEmpty(name)) {
    ConWriteLn("\xfe " + PString(name) + " is empty: a first start was broken off. Creating a new one.");
  } else {
    ConWriteLn("\xfe " + PString(name) + " file not found. Creating a new one.");
  }
}

void CreateUsersFile() {
  SayCreating("USERS.QFD");
  RecordFile f;
  IoCheck(RecCreate(f, "USERS.QFD", kUserRecordSize));
  // Users sit at odd record numbers; record 0 is left as a zero filler.
  IoCheck(RecSeek(f, 1));
  CurrentUser.FirstName = "SYSTEM";
  CurrentUser.LastName = "OPERATOR";
  CurrentUser.Password = UpperCase(AskText("Enter the SysOp's password: ", true));
  CurrentUser.City = AskText("Enter the SysOp's city: ");
  CurrentUser.State = AskText("Enter the SysOp's state abbreviation: ");
  CurrentUser.Phone = AskText("Enter the SysOp's phone number: ");
  CurrentUser.Validated = 1;
  CurrentUser.SysOp = 1;
  IoCheck(RecWrite(f, &CurrentUser));
  IoCheck(RecClose(f));
  ConWriteLn("\xfe USERS.QFD created.");
}

void CreateConfigFile() {
  SayCreating("CONFIG.QFD");
  RecordFile f;
  IoCheck(RecCreate(f, "CONFIG.QFD", kConfigRecordSize));
  Config.BoardName = AskText("Enter the name of this BBS: ");
  Config.SysOpFirstName = AskText("Enter SysOp's first name: ");
  Config.SysOpLastName = AskText("Enter SysOp's last name: ");
  Config.ComPort = AskNumber("Enter you modems com-port[1-2]: ", 1, 2);
  Config.DefaultSpeed = AskDefaultSpeed();
  // Any minutes the 16-bit field can hold.
  Config.GameMinutes = AskNumber("Enter time allowed for each game: ", -32768, 32767);
  Config.VoiceValidation = AskYesNo("Do you require voice validation?[Y/N]: ");
  Config.SpeakerOn = AskYesNo("Do you want the speaker to the modem on?[Y/N]: ");
  IoCheck(RecWrite(f, &Config));
  IoCheck(RecClose(f));
  ConWriteLn("\xfe CONFIG.QFD created.");
}

void CreateMaintFile() {
  ConWriteLn("\xfe MAINT.QFD file not found. Creating a new one.");
  RecordFile f;
  IoCheck(RecCreate(f, "MAINT.QFD", kMaintRecordSize));
  // No date text ever equals these, so the first pass of the call-waiting
  // loop runs maintenance. The second's spelling is the stored format.
  Maint.LastRunDate = "<GAME INITIALIZED>";
  Maint.LastRunTime = "<GAME INTIIALIZED>";
  IoCheck(RecWrite(f, &Maint));
  IoCheck(RecClose(f));
  ConWriteLn("\xfe MAINT.QFD created. Maintenance program will run when system cycles");
}

// Display files are the SysOp's to write: a missing one is only reported.
void ReportDisplayFile(const char* name, const char* message) {
  if (!FileExists(name)) ConWriteLn(message);
}

}  // namespace

bool FirstStartWasBrokenOff() {
  bool usersEmpty = FileIsEmpty("USERS.QFD"), configEmpty = FileIsEmpty("CONFIG.QFD");
  if (usersEmpty && configEmpty) return true;
  return !FileExists("MAINT.QFD") && (usersEmpty || configEmpty);
}

void InitSystem() {
  ResetScreen();
  ConWriteLn("\xfe Initializing system.");
  firstStartAgain = FirstStartWasBrokenOff();
  if (MustCreate("USERS.QFD")) CreateUsersFile();
  if (MustCreate("CONFIG.QFD")) CreateConfigFile();
  if (!FileExists("MAINT.QFD")) CreateMaintFile();
  CreateMessageFiles();
  ReportDisplayFile("PREFILE.QFD", "\xfe PREFILE.QFD file not found. SysOp needs to create it.");
  ReportDisplayFile("WELCOME.QFD", "\xfe WELCOME.QFD file not found. SysOp needs to create it.");
  ReportDisplayFile("BULLETIN.QFD", "\xfe BULLETIN.QFD file not found. SysOp needs to ceate it.");
  ReportDisplayFile("GOODBYE.QFD", "\xfe GOODBYE.QFD file not found. SysOp needs to create it.");
  CreateCommentsFile();
  ReportDisplayFile("EMERGNCY.QFD", "\xfe EMERGNCY.QFD file not found. SysOp needs to create it.");
  ReportDamagedFiles();
  ConWriteLn("\xfe System initialized. All record files existant.");
  for (int i = 1; i <= ParamCount(); ++i) {
    if (ParamStr(i) == "/C") SecondGameFlag = true;
  }
  if (SecondGameFlag) ConWriteLn("\xfe Allowing Vrex Wars in system.");
}
