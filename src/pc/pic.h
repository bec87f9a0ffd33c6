// The two 8259A interrupt controllers of a PC/AT: master at 20h/21h with
// IRQ 0-7 on vectors 08h-0Fh, slave at A0h/A1h with IRQ 8-15 on vectors
// 70h-77h, cascaded on IRQ 2. Edge-triggered: a rising edge of an IRQ line
// sets its request bit; the CPU's acknowledge moves the highest-priority
// unmasked request to in-service; a non-specific EOI (20h written to the
// command port) clears the highest in-service bit. The command port reads
// the IRR or ISR as OCW3 selects; the data port reads and writes the mask.
#pragma once

#include <cstdint>

// Set the level of an IRQ input line (0-15).
void PicSetIrqLine(int irq, bool high);
// An interrupt is requested, unmasked and not blocked by one in service.
bool PicInterruptPending();
// CPU acknowledge: returns the vector of the interrupt now in service.
uint8_t PicAcknowledge();
// Back to power-on state (masks as an AT BIOS leaves them: master B8h, so
// timer, keyboard, cascade and floppy unmasked and the serial IRQs 3 and 4
// masked; slave 9Dh), and claim ports 20h/21h and A0h/A1h.
void PicReset();

// Inspection for tests.
uint8_t PicMask(int chip);      // 0 master, 1 slave
uint8_t PicRequest(int chip);
uint8_t PicInService(int chip);
