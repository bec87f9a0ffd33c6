// Serial port driver: set-up, tables and settings of the 8250 driver.
//
// One driver, at most one open port. The driver's state (settings, tables,
// port fields, rings, marks, flags, status bytes) lives in com_port.cpp and
// is shared with the interrupt service and send units through the externs
// below; only those three units write it.
#pragma once

#include <cstdint>

#include "runtime/pstring.h"

// Settings (byte booleans), set by ComSetDefaults.
extern bool UseCts;
extern bool UseDsr;
extern bool ObeyXonXoff;
extern bool SendXonXoff;
extern bool IgnoreCarrier;
extern bool SubstituteErrors;
extern uint8_t ErrorChar;
using TransmitHookType = void (*)(uint8_t ch);
extern TransmitHookType TransmitHook;

// Port tables, index 1..4 (index 0 unused).
extern uint16_t DefaultBases[5], DefaultIrqs[5], DefaultVectors[5];
extern uint16_t PortBases[5], PortIrqs[5], PortVectors[5];

struct SpeedEntry {
  uint16_t speed;  // bps, unsigned
  uint16_t code;   // BIOS set-up byte bits 7-5, in place
};
extern const SpeedEntry SpeedTable[11];

// Port state.
extern bool PortOpen;
extern uint16_t PortNumber, UartBase, UartIrq, UartVector;
extern uint16_t IerPort, IirPort, LcrPort, McrPort, LsrPort, MsrPort, DllPort, PicMaskPort;
extern uint8_t SavedLcr, SavedMcr, SavedIer, SavedDll, SavedDlm, SavedPicMask;
extern void (*SavedVector)();
extern uint16_t LineSpeed;

// Rings, marks and flags (counts and indices 16-bit signed).
extern uint8_t* RxBuffer;
extern int16_t RxLast, RxHead, RxTail, RxCount, RxPeak;
extern uint8_t* TxBuffer;
extern int16_t TxLast, TxHead, TxTail, TxCount, TxPeak;
extern int16_t LowMark, HighMark, RepeatMark;
extern bool XoffSent, RxFlowOpen, XoffPending, TxStopped;
extern bool XoffSeen, XonSeen, RxOverflow, TxTimeout;
extern uint8_t LineStatus, ModemStatus, LineErrors;

// Timing.
extern uint16_t WaitUnit;
extern int16_t TxWaitUnits;

// Unit start: settings, default tables, transmit hook; links the exit
// procedure that closes a port still open at program end.
void ComSetDefaults();
void ComInit(int16_t rxSize, int16_t txSize, int16_t highMark, int16_t repeatMark, int16_t lowMark);
bool ComOpen(int16_t port, uint16_t speed, char parity, int16_t dataBits, int16_t stopBits);
void ComSetLine(int16_t port, uint16_t speed, char parity, int16_t dataBits, int16_t stopBits);
void ComClose(bool dropDtr);
// The speed a call's line runs at: the connect speed, or while none is known
// (0: the modem's result code named a speed the board does not know) the
// speed the open port runs at, which the modem connected at. Set to speed 0
// the line would clamp to 110 bit/s for the rest of the call.
uint16_t ComCallSpeed(int16_t connectSpeed);

// Inside the driver.
void ComBiosInit(uint16_t portIndex, uint8_t setupByte);
void ComEnableInterrupts();
uint16_t ComCalibrate();
