// Serial port driver: tables, settings, opening and closing a port, and the
// exit procedure that closes a port still open when the program ends.
#include "serial/com_port.h"

#include "pc/cpu.h"
#include "pc/machine.h"
#include "pc/ports.h"
#include "runtime/exitproc.h"
#include "runtime/heap.h"
#include "serial/com_receive.h"
#include "serial/com_send.h"

// Settings.
bool UseCts = false;
bool UseDsr = false;
bool ObeyXonXoff = true;
bool SendXonXoff = true;
bool IgnoreCarrier = false;
bool SubstituteErrors = false;
uint8_t ErrorChar = 0;
TransmitHookType TransmitHook = ComPutChar;

// Port tables.
uint16_t DefaultBases[5] = {0, 0x3F8, 0x2F8, 0x3E8, 0x2E8};
uint16_t DefaultIrqs[5] = {0, 4, 3, 4, 3};
uint16_t DefaultVectors[5] = {0, 0x0C, 0x0B, 0x0C, 0x0B};
uint16_t PortBases[5], PortIrqs[5], PortVectors[5];

const SpeedEntry SpeedTable[11] = {
    {110, 0x00},   {150, 0x20},   {300, 0x40},   {600, 0x60},   {1200, 0x80},  {2400, 0xA0},
    {4800, 0xC0},  {9600, 0xE0},  {19200, 0xE0}, {38400, 0xE0}, {57600, 0xE0},
};

// Port state.
bool PortOpen = false;
uint16_t PortNumber, UartBase, UartIrq, UartVector;
uint16_t IerPort, IirPort, LcrPort, McrPort, LsrPort, MsrPort, DllPort, PicMaskPort;
uint8_t SavedLcr, SavedMcr, SavedIer, SavedDll, SavedDlm, SavedPicMask;
void (*SavedVector)() = nullptr;
uint16_t LineSpeed;

// Rings, marks and flags.
uint8_t* RxBuffer = nullptr;
int16_t RxLast, RxHead, RxTail, RxCount, RxPeak;
uint8_t* TxBuffer = nullptr;
int16_t TxLast, TxHead, TxTail, TxCount, TxPeak;
int16_t LowMark, HighMark, RepeatMark;
bool XoffSent, RxFlowOpen, XoffPending, TxStopped;
bool XoffSeen, XonSeen, RxOverflow, TxTimeout;
uint8_t LineStatus, ModemStatus, LineErrors;

// Timing.
uint16_t WaitUnit;
int16_t TxWaitUnits;

namespace {

ExitProcType savedExitProc = nullptr;
bool exitProcLinked = false;

// At program end a port may still be open (a failed file operation stops
// the program without ComClose). Close it so no UART interrupt can reach a
// handler that is gone; DTR drops, so the modem hangs up rather than leave
// a caller connected to nothing.
// A remote held by our XOFF when the port closes would stay held: no take
// of ours will follow to send the XON (the next open starts with the flow
// open), and a door that takes the line gets a modem that sends nothing.
// One XON goes out straight through the holding register, as soon as the
// register is free (within the transmit wait).
void ReleaseRemote() {
  if (!XoffSent) return;
  for (int16_t i = 0; !(PortIn(LsrPort) & 0x20) && i < TxWaitUnits; ++i) SpinLoop(WaitUnit);
  if (PortIn(LsrPort) & 0x20) PortOut(UartBase, 0x11);
}

void ComExitProc() {
  ExitProc = savedExitProc;
  exitProcLinked = false;
  ComClose(true);
}

// Port numbers outside 1 to 4 go to the nearer end.
int16_t ClampPort(int16_t port) { return port < 1 ? int16_t(1) : port > 4 ? int16_t(4) : port; }

// The IRQ's bit in its 8259's mask register.
uint8_t IrqMaskBit() { return uint8_t(1u << (UartIrq & 7)); }

// Two words of the tick count, read with the processor's interrupts off so
// that the timer cannot move it between them.
uint32_t ReadTicks() {
  DisableInterrupts();
  uint32_t lo = MemW(0x40, 0x6C);
  uint32_t hi = MemW(0x40, 0x6E);
  EnableInterrupts();
  return hi << 16 | lo;
}

}  // namespace

void ComSetDefaults() {
  UseCts = false;
  UseDsr = false;
  ObeyXonXoff = true;
  SendXonXoff = true;
  IgnoreCarrier = false;
  SubstituteErrors = false;
  ErrorChar = 0;
  const uint16_t bases[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
  const uint16_t irqs[4] = {4, 3, 4, 3};
  for (int i = 1; i <= 4; ++i) {
    DefaultBases[i] = bases[i - 1];
    DefaultIrqs[i] = irqs[i - 1];
  }
  TransmitHook = ComPutChar;
  if (!exitProcLinked) {
    savedExitProc = ExitProc;
    ExitProc = ComExitProc;
    exitProcLinked = true;
  }
}

void ComInit(int16_t rxSize, int16_t txSize, int16_t highMark, int16_t repeatMark, int16_t lowMark) {
  PortOpen = false;
  XoffSent = RxFlowOpen = XoffPending = TxStopped = false;
  XoffSeen = XonSeen = RxOverflow = TxTimeout = false;
  RxCount = RxPeak = RxHead = RxTail = 0;
  TxCount = TxPeak = TxHead = TxTail = 0;
  TxWaitUnits = 500;
  LineStatus = ModemStatus = LineErrors = 0;
  SubstituteErrors = false;
  ErrorChar = 0;

  RxLast = rxSize > 0 ? int16_t(rxSize - 1) : 4095;
  TxLast = txSize > 0 ? int16_t(txSize - 1) : 1131;
  LowMark = lowMark > 0 ? lowMark : int16_t(RxLast / 4);
  HighMark = highMark > 0 ? highMark : int16_t((RxLast / 4) * 3);
  RepeatMark = repeatMark > 0 ? repeatMark : int16_t((RxLast / 10) * 9);

  RxBuffer = static_cast<uint8_t*>(GetMem(size_t(RxLast) + 1));
  TxBuffer = static_cast<uint8_t*>(GetMem(size_t(TxLast) + 1));

  IerPort = McrPort = IirPort = MsrPort = LsrPort = 0;
  for (int i = 1; i <= 4; ++i) {
    PortBases[i] = DefaultBases[i];
    PortIrqs[i] = DefaultIrqs[i];
    PortVectors[i] = DefaultVectors[i];
  }
  WaitUnit = ComCalibrate();
}

uint16_t ComCalibrate() {
  uint32_t passes = 0;
  uint32_t start = ReadTicks();
  uint32_t mark;
  do {
    mark = ReadTicks();
  } while (mark == start);
  uint32_t now;
  do {
    SpinLoop(110);
    now = ReadTicks();
    ++passes;
  } while (now == mark);
  // A machine so fast that the count overflows 16 bits gets the longest
  // unit there is rather than a wrapped, far too short one.
  uint32_t unit = passes * 2;
  return uint16_t(unit > 0xFFFF ? 0xFFFF : unit);
}

bool ComOpen(int16_t port, uint16_t speed, char parity, int16_t dataBits, int16_t stopBits) {
  if (PortOpen) ComClose(false);
  port = ClampPort(port);
  PortNumber = uint16_t(port);
  UartBase = PortBases[port];
  UartIrq = PortIrqs[port];
  UartVector = PortVectors[port];
  DllPort = UartBase;
  IerPort = uint16_t(UartBase + 1);
  IirPort = uint16_t(UartBase + 2);
  LcrPort = uint16_t(UartBase + 3);
  McrPort = uint16_t(UartBase + 4);
  LsrPort = uint16_t(UartBase + 5);
  MsrPort = uint16_t(UartBase + 6);

  // An absent port floats at FFh; a 16550 with its FIFOs on sets bits 7-6.
  if (PortIn(IirPort) & 0xF8) return false;

  PicMaskPort = UartIrq < 8 ? 0x21 : 0xA1;
  SavedPicMask = PortIn(PicMaskPort);
  PortOut(PicMaskPort, uint8_t(SavedPicMask | IrqMaskBit()));
  // Every open starts with the flow running: a stop that the last remote
  // put on our transmitter (his XOFF, then a hang-up before any XON) would
  // otherwise hold every later call, ATA and the modem reset with it. The
  // port's interrupt is masked and its routine not yet installed, so the
  // routine's flags have no other writer here.
  TxStopped = false;
  XoffPending = false;

  SavedLcr = PortIn(LcrPort);
  SavedMcr = PortIn(McrPort);
  SavedIer = PortIn(IerPort);

  PortOut(LcrPort, 0x80);
  SavedDll = PortIn(DllPort);
  SavedDlm = PortIn(IerPort);

  SavedVector = GetIntVec(uint8_t(UartVector));
  SetIntVec(uint8_t(UartVector), ComInterrupt);

  ComSetLine(port, speed, parity, dataBits, stopBits);
  PortOpen = true;
  return true;
}

uint16_t ComCallSpeed(int16_t connectSpeed) { return connectSpeed != 0 ? uint16_t(connectSpeed) : LineSpeed; }

void ComSetLine(int16_t port, uint16_t speed, char parity, int16_t dataBits, int16_t stopBits) {
  PortOut(PicMaskPort, uint8_t(PortIn(PicMaskPort) | IrqMaskBit()));

  const uint16_t lowest = SpeedTable[0].speed, highest = SpeedTable[10].speed;
  if (speed > highest) speed = highest;
  if (speed < lowest) speed = lowest;
  LineSpeed = speed;

  int entry = 10;
  for (int i = 0; i < 10; ++i) {
    if (SpeedTable[i].speed == speed) {
      entry = i;
      break;
    }
  }
  uint8_t setup = uint8_t(SpeedTable[entry].code);

  char p = (parity >= 'a' && parity <= 'z') ? char(parity - 'a' + 'A') : parity;
  if (p == 'E') setup |= 0x18;
  if (p == 'O') setup |= 0x08;

  int d = dataBits - 5;
  if (d < 0 || d > 3) d = 3;
  setup = uint8_t(setup + d);
  if (stopBits == 2) setup |= 0x04;

  // Clamped as at the open: an index past the BIOS's table would leave the
  // line at its old speed, or on a real BIOS program whatever the word
  // beyond the table names.
  ComBiosInit(uint16_t(ClampPort(port) - 1), setup);

  if (speed >= 19200) {
    PortOut(LcrPort, uint8_t(PortIn(LcrPort) | 0x80));
    PortOut(DllPort, uint8_t(115200u / speed));
    PortOut(IerPort, 0);
    PortOut(LcrPort, uint8_t(PortIn(LcrPort) & 0x7F));
  }

  if (p == 'M' || p == 'S') {
    (void)PortIn(LcrPort);
    PortOut(LcrPort, 0x80);
    // Stop-bit counts other than 1 and 2 are taken as 1 here, as ComBiosInit
    // took them, instead of spilling into the parity bits.
    uint8_t stop = stopBits == 2 ? 0x04 : 0x00;
    PortOut(LcrPort, uint8_t(stop | d | (p == 'M' ? 0x28 : 0x38)));
  }

  RxFlowOpen = true;
  ComEnableInterrupts();
}

void ComEnableInterrupts() {
  DisableInterrupts();
  PortOut(LcrPort, uint8_t(PortIn(LcrPort) & 0x7F));
  (void)PortIn(LsrPort);
  PortOut(PicMaskPort, uint8_t(PortIn(PicMaskPort) & ~IrqMaskBit()));
  PortOut(McrPort, uint8_t(PortIn(McrPort) | 0x0B));
  PortOut(IerPort, 0x0F);
  if (UartIrq > 7) PortOut(0xA0, 0x20);
  PortOut(0x20, 0x20);
  EnableInterrupts();
}

void ComBiosInit(uint16_t portIndex, uint8_t setupByte) {
  Registers r;
  r.set_ah(0);
  r.set_al(setupByte);
  r.dx = portIndex;
  Intr(0x14, r);
}

void ComClose(bool dropDtr) {
  if (!PortOpen) return;
  DisableInterrupts();
  // A hang-up also drops the caller's last byte if the routine has not had
  // it yet: left in the receiver, an XOFF would stop the next open's output.
  if (dropDtr && (PortIn(LsrPort) & 0x01)) (void)PortIn(UartBase);
  ReleaseRemote();
  PortOut(PicMaskPort, SavedPicMask);
  PortOut(LcrPort, 0x80);
  PortOut(DllPort, SavedDll);
  PortOut(IerPort, SavedDlm);
  PortOut(LcrPort, uint8_t(SavedLcr & 0x7F));
  PortOut(IerPort, SavedIer);
  PortOut(LcrPort, SavedLcr);
  PortOut(McrPort, dropDtr ? uint8_t(SavedMcr & ~0x01) : uint8_t(SavedMcr | 0x01));
  SetIntVec(uint8_t(UartVector), SavedVector);
  EnableInterrupts();
  PortOpen = false;
  XoffSent = false;
  RxFlowOpen = false;
  // Dropping DTR hangs up: what still waits in the transmit ring was meant
  // for a caller who is gone, and would reach the modem as commands.
  if (dropDtr) {
    TxTail = TxHead;
    TxCount = 0;
    TxStopped = false;
  }
}
