// The door programs: DORINFO1.DEF, the run procedure that lends the serial
// port to a door and takes it back, and the two game commands. While a door
// runs it owns the port; for a modem call the UART is closed with DTR kept
// up so that the modem holds the line.
#include "services/doors.h"

#include "control/globals.h"
#include "control/io_check.h"
#include "control/records.h"
#include "runtime/files.h"
#include "runtime/program.h"
#include "serial/com_port.h"
#include "serial/com_send.h"
#include "term/output.h"
#include "term/screen_frame.h"

namespace {

// A caller's text as a door file line: a control byte would end the line
// early or confuse the door, so each becomes a blank.
PString DoorText(const PString& text) {
  PString line;
  for (char c : text.View()) {
    uint8_t b = uint8_t(c);
    line.Append(b < 0x20 || b == 0x7F ? uint8_t(' ') : b);
  }
  return line;
}

// The second game's speed code: the speed in four digits, LOCA for a local call.
PString SpeedCode() {
  if (ConnectSpeed == 0) return "LOCA";
  PString code = IntStr(ConnectSpeed);
  while (code.Length() < 4) code = "0" + code;
  return code;
}

}  // namespace

void WriteDoorInfo() {
  const PString lines[] = {
      Config.BoardName,
      Config.SysOpFirstName,
      Config.SysOpLastName,
      LocalMode ? PString("COM0") : "COM" + IntStr(Config.ComPort),
      IntStr(ConnectSpeed) + " BAUD,N,8,1",
      "0",
      DoorText(CurrentUser.FirstName),
      DoorText(CurrentUser.LastName),
      DoorText(CurrentUser.City) + ", " + DoorText(CurrentUser.State),
      AnsiFlag ? "1" : "0",
      "100",
      IntStr(Config.GameMinutes),
  };
  static TextFile door;
  // A link under the door file's name would have the board overwrite
  // whatever it points to: refused, and the board stops with the file error
  // as for a door file that cannot be created.
  IoCheck(TextCreate(door, "DORINFO1.DEF", LinkRule::Refuse));
  for (const PString& line : lines) IoCheck(TextWriteLine(door, line));
  IoCheck(TextClose(door));
}

bool RunDoor(const PString& program, const PString& commandLine, const PString& failureText) {
  bool modemCall = !LocalMode;
  // The door hands the line back at the speed the call ran at before it.
  const uint16_t speed = ComCallSpeed(ConnectSpeed);
  if (modemCall) ComClose(false);
  int err = RunProgram(program, commandLine);
  ResetScreen();
  if (modemCall) {
    ComOpen(Config.ComPort, speed, 'N', 8, 1);
    if (CarrierLost()) {
      Disconnect();
      return false;
    }
  }
  if (err != 0) PrintLn(failureText);
  return !HangUpFlag;
}

void PlayGame() {
  PrintLn("\x8e" "Beaming you aboard your ship, sir.");
  if (HangUpFlag) return;
  WriteDoorInfo();
  if (RunDoor("QF2.EXE", "", "Transporters are non-functional!"))
    PrintLn("\x8e" "Welcome back, sir.");
}

void PlaySecondGame() {
  if (!SecondGameFlag) {
    PrintLn("\x89" "Vrex Wars is NOT available on this system");
    return;
  }
  PrintLn("\x8e" "Beaming you aboard your ship, sir." "\x8f");
  if (HangUpFlag) return;
  PString commandLine = "!" + SpeedCode() + " " + UpperCase(CurrentUser.FirstName) + " " +
                        UpperCase(CurrentUser.LastName);
  if (RunDoor("VREX_PGM.EXE", commandLine, "Transporters non-functional!")) {
    PrintLn("Welcome back, sir.");
    ResetScreen();
  }
}
