; Test door on the caller's line through the FOSSIL driver on int 14h (door.inc says what it does).
%define IO IO_FOSSIL
%include "door.inc"
