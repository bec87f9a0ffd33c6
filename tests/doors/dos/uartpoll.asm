; Test door on the caller's line through the polled 8250 (door.inc says what it does).
%define IO IO_POLL
%include "door.inc"
