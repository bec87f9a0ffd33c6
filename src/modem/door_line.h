// The caller's line as a door run sees it: the modem's data path, lent to a
// program that takes over the serial line while the board has the UART
// closed with DTR held. The door runners (doors/door_join.h) move the bytes.
#pragma once

#include <cstddef>
#include <cstdint>

class DoorLine {
 public:
  virtual ~DoorLine() = default;
  // A caller is connected and the UART is not in use by the board.
  virtual bool DoorLineAvailable() = 0;
  // The door takes the data path until DoorRelease: the caller's bytes are
  // no longer delivered to the port, and what the port sends is not sent.
  virtual void DoorTake() = 0;
  virtual void DoorRelease() = 0;
  // While taken: the caller's bytes, and bytes for him.
  virtual size_t DoorReadable() = 0;
  virtual size_t DoorRead(uint8_t* buf, size_t max) = 0;
  virtual void DoorWrite(const uint8_t* data, size_t n) = 0;
  // The caller is not taking what is sent: more would only pile up.
  virtual bool DoorWriteBackedUp() = 0;
  // The call is over since DoorTake (the caller hung up, or it was ended).
  virtual bool DoorLineDropped() = 0;
  // The door let its line go (it dropped DTR): the call ends, as a modem
  // hangs up when DTR drops.
  virtual void DoorHangUp() = 0;
};
