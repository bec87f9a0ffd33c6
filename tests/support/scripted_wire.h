// A scripted far end of a serial port for tests of code above the driver.
//
// ScriptedWire plugs into a Uart8250 as its SerialWire. It records every
// byte the UART puts on the line (with the virtual time it left), delivers
// scripted bytes towards the UART one at a time whenever the receive buffer
// is empty (as an unpaced line does; a gap or a start time can pace them),
// drives CTS, DSR, RI and DCD, and can obey XON/XOFF from the board the way a
// modem does: after an XOFF nothing more is delivered until an XON.
//
// ScriptedComPort builds a whole port for a test: the 8259s reset, the BIOS
// serial service installed, a UART at the COM port's address and IRQ, and a
// ScriptedWire on it. Its destructor closes a port the driver left open, so
// the next test finds the vector and the 8259 mask as they were.
//
//   PcUseVirtualClock(kEpoch);
//   HeapReset();
//   ScriptedComPort com;                 // COM1 at 3F8h, IRQ 4
//   ComSetDefaults();
//   ComInit(8, 8, 0, 0, 0);
//   ComOpen(1, 2400, 'N', 8, 1);
//   com.wire.SetDcd(true);
//   com.wire.Send("10\r");               // the modem's answer
//   ComPutString("ATA\r");
//   EXPECT_EQ(com.wire.TakeSent(), "ATA\r");
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/machine.h"
#include "pc/uart.h"

class ScriptedWire : public SerialWire, public PcDevice {
 public:
  explicit ScriptedWire(Uart8250& uart);
  ~ScriptedWire() override;
  ScriptedWire(const ScriptedWire&) = delete;
  ScriptedWire& operator=(const ScriptedWire&) = delete;

  // --- Towards the UART ---
  // Queue bytes; each goes in as soon as the receive buffer is empty (and
  // not before the gap since the previous byte has passed).
  void Send(std::string_view bytes);
  // Queue bytes that arrive no earlier than atUs (PcNowUs scale).
  void SendAt(int64_t atUs, std::string_view bytes);
  // Queue one byte that arrives with a line error (LSR bits 2-4: 04h parity,
  // 08h framing, 10h break).
  void SendWithError(uint8_t b, uint8_t lsrBits);
  // Least time between two delivered bytes (0: back to back). A line at
  // 2400 bps delivers at most one byte per 4167 us.
  void SetGapUs(int64_t gapUs) { gapUs_ = gapUs; }
  // Bytes queued and not yet delivered.
  size_t Pending() const { return queue_.size(); }
  void DropPending() { queue_.clear(); }

  // --- Status lines into the UART ---
  void SetCts(bool on);
  void SetDsr(bool on);
  void SetRi(bool on);
  void SetDcd(bool on);
  void SetLines(bool cts, bool dsr, bool ri, bool dcd);

  // --- What the UART did ---
  // Every byte sent since construction or the last TakeSent/ClearSent.
  const std::string& Sent() const { return sent_; }
  std::string TakeSent();
  void ClearSent();
  // PcNowUs when each byte of Sent() left the UART.
  const std::vector<int64_t>& SentTimes() const { return sentTimes_; }
  // Called for each byte sent (after it is recorded); may queue answers.
  void OnSent(std::function<void(uint8_t)> fn) { onSent_ = std::move(fn); }
  bool Dtr() const { return dtr_; }
  bool Rts() const { return rts_; }
  // How often DTR went from on to off (a hang-up request).
  int DtrDrops() const { return dtrDrops_; }

  // --- Flow control as a modem does it ---
  // With this on, an XOFF (13h) from the UART holds delivery until an XON
  // (11h). Both bytes are recorded in Sent() all the same.
  void ObeyXonXoff(bool on);
  bool Held() const { return held_; }

  Uart8250& uart() { return uart_; }

  // SerialWire
  void TxByte(uint8_t b) override;
  void ControlLines(bool dtr, bool rts) override;
  // PcDevice
  int64_t NextEventUs() const override;
  void Advance(int64_t nowUs) override;

 private:
  struct Item {
    uint8_t byte;
    uint8_t errors;
    int64_t notBeforeUs;
  };
  void PushLines();

  Uart8250& uart_;
  std::deque<Item> queue_;
  int64_t gapUs_ = 0;
  int64_t lastDeliveryUs_ = INT64_MIN / 2;
  bool cts_ = false, dsr_ = false, ri_ = false, dcd_ = false;
  std::string sent_;
  std::vector<int64_t> sentTimes_;
  std::function<void(uint8_t)> onSent_;
  bool dtr_ = false, rts_ = false;
  int dtrDrops_ = 0;
  bool obey_ = false, held_ = false;
};

struct ScriptedComPort {
  // com 1 to 4: the driver's standard address and IRQ for that port.
  explicit ScriptedComPort(int com = 1);
  ~ScriptedComPort();
  Uart8250 uart;
  ScriptedWire wire;
};
