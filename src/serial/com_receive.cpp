// Serial port driver: the interrupt service routine, and the main line's
// receive operations with the low-water actions that reopen the flow.
//
// Sharing with the main line: the routine alone writes RxHead, the receive
// slots, TxTail and TxStopped, and sets XoffPending; the main line alone
// writes RxTail, TxHead and the transmit slots, and clears XoffPending only
// with the processor's interrupts off (the low-water actions). On this machine an interrupt can
// only come in at a port access, a wait or an interrupt-flag change, so the
// main line's one-statement count updates are indivisible as they stand.
#include "serial/com_receive.h"

#include "pc/cpu.h"
#include "pc/machine.h"
#include "pc/ports.h"
#include "serial/com_port.h"

namespace {

constexpr uint8_t kXon = 0x11, kXoff = 0x13;

// Handshake lines say stop: DSR off under UseDsr, CTS off under UseCts.
bool HandshakeHolds(uint8_t msr) {
  return (UseDsr && !(msr & 0x20)) || (UseCts && !(msr & 0x10));
}

// Before an XOFF: the status register is read only when a handshake needs
// it, and kept, since the read clears its change bits.
bool HandshakeHoldsXoff() {
  if (!UseDsr && !UseCts) return false;
  ModemStatus = PortIn(MsrPort);
  return HandshakeHolds(ModemStatus);
}

void DisableThre() { PortOut(IerPort, uint8_t(PortIn(IerPort) & 0xFD)); }

void HighWaterActions() {
  bool wasOpen = RxFlowOpen;
  if (SendXonXoff && (!XoffSent || RxCount == RepeatMark)) {
    XoffPending = true;
    ComStartTransmit();
    RxFlowOpen = false;
  }
  if (wasOpen) {
    uint8_t lower = uint8_t((UseCts ? 0x02 : 0) | (UseDsr ? 0x01 : 0));
    if (lower) {
      PortOut(McrPort, uint8_t(PortIn(McrPort) & ~lower));
      RxFlowOpen = false;
    }
  }
}

void ReceivedData() {
  ComStartTransmit();
  uint8_t b = PortIn(UartBase);
  if (SubstituteErrors && (LineStatus & 0x1C)) {
    b = ErrorChar;
    LineStatus &= 0x02;
  }
  if (ObeyXonXoff) {
    if (b == kXon) {
      TxStopped = false;
      XonSeen = true;
      ComStartTransmit();
      return;
    }
    if (b == kXoff) {
      TxStopped = true;
      XoffSeen = true;
      return;
    }
  }
  if (LineStatus & 0x02) return;  // reception blocked until the next take
  int16_t next = RxHead == RxLast ? int16_t(0) : int16_t(RxHead + 1);
  if (next == RxTail) {
    LineStatus |= 0x02;
    RxOverflow = true;
    return;
  }
  RxBuffer[RxHead] = b;
  RxHead = next;
  ++RxCount;
  if (RxCount > RxPeak) RxPeak = RxCount;
  if (RxCount >= HighMark) HighWaterActions();
}

void TransmitEmpty() {
  if (XoffPending) {
    if (HandshakeHoldsXoff()) {
      DisableThre();
      return;
    }
    PortOut(UartBase, kXoff);
    XoffPending = false;
    XoffSent = true;
    return;
  }
  if (TxHead == TxTail || TxStopped) {
    DisableThre();
    return;
  }
  ModemStatus = PortIn(MsrPort);
  if (HandshakeHolds(ModemStatus)) {
    DisableThre();
    return;
  }
  uint8_t b = TxBuffer[TxTail];
  --TxCount;
  TxTail = TxTail == TxLast ? int16_t(0) : int16_t(TxTail + 1);
  PortOut(UartBase, b);
}

// An XON is owed when our XOFF went out and the XON that should have
// followed could not be queued; only a failed low-water action leaves this.
bool XonOwed() { return !RxFlowOpen && XoffSent && RxCount <= LowMark; }

// The low-water actions. They make sure a remote held by our XOFF is always
// released:
// - an XOFF still waiting in XoffPending when the ring drains is cancelled:
//   it never reached the remote, so it needs no XON (the clear is done with
//   the interrupt routine kept out); an earlier XOFF that did go out
//   (XoffSent) still gets its XON;
// - XoffSent stays true until the XON is really queued: when the hook had
//   to drop it (TxTimeout), the flow stays closed and the next take, even
//   one that finds the ring empty, tries again.
void LowWaterActions() {
  bool wasEnabled = InterruptsEnabled();
  DisableInterrupts();
  XoffPending = false;
  if (wasEnabled) EnableInterrupts();
  if (XoffSent) {
    bool timedOutBefore = TxTimeout;
    TxTimeout = false;
    TransmitHook(kXon);
    bool queued = !TxTimeout;
    TxTimeout = TxTimeout || timedOutBefore;
    if (queued) XoffSent = false;
  }
  if (UseCts) PortOut(McrPort, uint8_t(PortIn(McrPort) | 0x02));
  if (UseDsr) PortOut(McrPort, uint8_t(PortIn(McrPort) | 0x01));
  if (!XoffSent) RxFlowOpen = true;
}

// Shared tail of ComGetChar and ComGetCharWait once the ring holds a byte.
uint8_t TakeByte() {
  uint8_t b = RxBuffer[RxTail];
  RxTail = RxTail == RxLast ? int16_t(0) : int16_t(RxTail + 1);
  --RxCount;
  if (!RxFlowOpen && RxCount <= LowMark) LowWaterActions();
  return b;
}

}  // namespace

void ComStartTransmit() {
  uint8_t ier = PortIn(IerPort);
  if (!(ier & 0x02)) PortOut(IerPort, uint8_t(ier | 0x02));
}

void ComInterrupt() {
  EnableInterrupts();
  for (;;) {
    uint8_t iir = PortIn(IirPort);
    if (iir & 0x01) break;
    switch (iir & 0x06) {
      case 0x04:
        ReceivedData();
        break;
      case 0x02:
        TransmitEmpty();
        break;
      case 0x06: {
        uint8_t ls = uint8_t(PortIn(LsrPort) & 0x1E);
        LineStatus = ls;
        LineErrors |= ls;
        break;
      }
      default:
        ModemStatus = PortIn(MsrPort);
        ComStartTransmit();
        break;
    }
  }
  if (UartIrq >= 8) PortOut(0xA0, 0x20);
  PortOut(0x20, 0x20);
}

bool ComGetChar(uint8_t& ch) {
  bool got = RxHead != RxTail;
  if (got) {
    ch = TakeByte();
  } else {
    ch = 0;
    if (XonOwed()) LowWaterActions();
  }
  LineStatus &= 0xFD;
  return got;
}

void ComGetCharWait(int16_t wait, uint16_t& ch) {
  if (RxHead == RxTail) {
    // Nothing comes while the remote still waits for our XON.
    if (XonOwed()) LowWaterActions();
    uint32_t n = (uint32_t(uint16_t(wait)) * 1024u) & 0xFFFF;
    if (n == 0) n = 65536;
    bool got = false;
    for (uint32_t i = 0; i < n; ++i) {
      SpinLoop(WaitUnit);
      if (RxHead != RxTail) {
        got = true;
        break;
      }
    }
    if (!got) {
      ch = 256;
      LineStatus &= 0xFD;
      return;
    }
  }
  ch = TakeByte();
  LineStatus &= 0xFD;
}

void ComFlushInput() {
  // LineSpeed is 0 until a port has been opened once.
  uint16_t d = LineSpeed ? uint16_t(10000u / LineSpeed) : 0;
  if (d == 0) d = 3;
  uint8_t ch;
  do {
    Delay(d);
  } while (ComGetChar(ch));
}
