// A board directory as a first start leaves it, written directly (no
// dialogue, and maintenance already run today), for the whole-board tests
// and the benchmarks; and a free loopback port for a board's modem.
#pragma once

#include <string>
#include <vector>

#include "control/records.h"

// The data files of a board, in the order start-up creates them.
inline constexpr const char* kBoardFileNames[] = {"USERS.QFD",   "CONFIG.QFD",  "MAINT.QFD",
                                                  "MESSAGE.QFD", "MSGTEXT.QFD", "COMMENTS.QFD"};

// A caller record as it stands in USERS.QFD.
UserRecord MakeUser(const char* first, const char* last, const char* password, const char* city,
                    const char* state, const char* phone, bool validated, bool sysOp);

struct ReadyCaller {
  std::string first, last, password;
  std::string city = "Tucson", state = "AZ", phone = "555-0199";
};

struct ReadyBoard {
  std::string boardName = "Quasar Station";
  // The SysOp SYSTEM OPERATOR of Springfield, IL at record 1.
  std::string sysopPassword = "SECRET";
  bool voiceValidation = false;
  bool speakerOn = false;
  // Validated callers after him, each at the next odd record.
  std::vector<ReadyCaller> callers;
  // MAINT.QFD's last run: today's date text as the board forms it now, and
  // this time (empty: the time text of now).
  std::string maintTime = "00:00";
};

// Writes the six data files into dir (replacing what is there): the users,
// CONFIG.QFD (COM1, 2400 bit/s, 30 game minutes, SysOp Jane Doe), MAINT.QFD,
// the first message and an empty comment file.
void WriteReadyBoard(const std::string& dir, const ReadyBoard& board);

// A loopback TCP port nobody listens on right now (0 if none was found).
int FreeLoopbackPort();
