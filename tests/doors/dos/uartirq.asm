; Test door on the caller's line through the 8250 with receive on IRQ 4 or 3 (door.inc says what it does).
%define IO IO_IRQ
%include "door.inc"
