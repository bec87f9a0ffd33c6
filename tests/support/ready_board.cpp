/*
 * Writes the data files of a board that is ready to take calls, and finds a TCP port for it to
 * listen on. WriteReadyBoard builds the records in memory and streams them out as they lie there,
 * replacing whatever files of those names the folder holds. The folder itself must exist already.
 */
#include "support/ready_board.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

#include "control/records.h"
#include "messages/message_files.h"
#include "term/date_time.h"

namespace {

// Copies the structs byte for byte, so R must be plain data laid out exactly as the record on
// disk.
template <typename R>
void WriteRecords(const std::string& path, const std::vector<R>& records) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(records.data()), std::streamsize(records.size() * sizeof(R)));
}

// Binary mode keeps the CR LF ends as given.
void WriteText(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace

UserRecord MakeUser(const char* first, const char* last, const char* password, const char* city,
                    const char* state, const char* phone, bool validated, bool sysOp) {
  // Starts from zero, so fields not set below hold zero bytes on disk.
  UserRecord u{};
  u.FirstName = first;
  u.LastName = last;
  u.Password = password;
  u.City = city;
  u.State = state;
  u.Phone = phone;
  u.Validated = validated;
  u.SysOp = sysOp;
  return u;
}

void WriteReadyBoard(const std::string& dir, const ReadyBoard& board) {
  // A zero filler record before each caller, the SysOp at record 1.
  std::vector<UserRecord> users(1);
  users.push_back(MakeUser("SYSTEM", "OPERATOR", board.sysopPassword.c_str(), "SPRINGFIELD", "IL", "555-0100",
                           true, true));
  for (const ReadyCaller& c : board.callers) {
    // With the SysOp at record 1, the callers land on records 3, 5, 7 and so on; two callers make
    // six records in all.
    users.emplace_back();
    users.push_back(MakeUser(c.first.c_str(), c.last.c_str(), c.password.c_str(), c.city.c_str(), c.state.c_str(),
                             c.phone.c_str(), true, false));
  }
  WriteRecords(dir + "/USERS.QFD", users);

  std::vector<ConfigRecord> config(1);
  config[0].BoardName = PString(board.boardName);
  config[0].SysOpFirstName = "Jane";
  config[0].SysOpLastName = "Doe";
  config[0].ComPort = 1;
  config[0].DefaultSpeed = 2400;
  config[0].GameMinutes = 30;
  config[0].VoiceValidation = board.voiceValidation;
  config[0].SpeakerOn = board.speakerOn;
  WriteRecords(dir + "/CONFIG.QFD", config);

  std::vector<MaintRecord> maint(1);
  // Stamped with the current date, and with the current time too unless the board names one.
  maint[0].LastRunDate = DateText();
  maint[0].LastRunTime = board.maintTime.empty() ? TimeText() : PString(board.maintTime);
  WriteRecords(dir + "/MAINT.QFD", maint);

  std::vector<MessageHeader> headers(1);
  headers[0].To = "All";
  headers[0].From = "Quasarfall BBS v.1.0";
  headers[0].Subject = "SUCCESS!";
  // Must agree with the message text written below, which is a single line.
  headers[0].FirstLine = 1;
  headers[0].LineCount = 1;
  WriteRecords(dir + "/MESSAGE.QFD", headers);
  WriteText(dir + "/MSGTEXT.QFD", "Quasarfall BBS v.1.00C Beta is now up and functioning!\r\n");
  // Creates the file with no bytes in it.
  WriteText(dir + "/COMMENTS.QFD", "");
}

// Binds to port 0, which lets the kernel pick a free port, and reads the choice back with
// getsockname. The socket is closed before returning, so nothing reserves the port for the caller.
// Returns 0 on failure.
int FreeLoopbackPort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t len = sizeof a;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}
