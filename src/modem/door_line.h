// The caller's line as a door run sees it: what the modem offers a program
// that takes over the serial line while the board has the UART closed.
#pragma once

// The caller's line for a door run, offered by the modem.
class DoorLine {
 public:
  virtual ~DoorLine() = default;
  // A caller is connected and the UART is not in use by the board.
  virtual bool DoorLineAvailable() = 0;
  // Join the line to fd (the pty master) until Detach; while joined the
  // modem moves the caller's bytes to fd and fd's output to the caller.
  virtual void DoorAttach(int fd) = 0;
  virtual void DoorDetach() = 0;
  // The caller is gone (carrier lost) since the attach.
  virtual bool DoorLineDropped() = 0;
  // Nobody has the door's terminal open any more and everything the door
  // wrote has gone to the caller.
  virtual bool DoorOutputEnded() = 0;
};
