; FOSSIL driver check: calls the driver's functions on COM1 with the UART in
; loop-back mode (what it sends comes straight back, and DCD follows OUT2)
; and writes one line for each check to FOSSTEST.TXT in the current
; directory: "ok <check>" or "FAIL <check>", then "done". Needs the driver
; resident and COM1 with nothing on it that minds loop-back.

        cpu     386
        org     100h

COM1            equ     3F8h
MCR             equ     COM1 + 4
XOFF            equ     13h
RING            equ     4096            ; the driver's ring sizes

; A check named %2, written by routine %1 from ZF.
%macro check 2
        jmp     short %%go
%%name  db      %2, 0
%%go:   mov     si, %%name
        call    %1
%endmacro
; ZF set: the check passes.
%macro expect 1
        check   report, %1
%endmacro
; ZF clear: the check passes.
%macro expect_nz 1
        check   report_nz, %1
%endmacro

; int 14h function %1 on COM1 (AL, CX, ES:DI as set before)
%macro fossil 1
        mov     ah, %1
        xor     dx, dx
        int     14h
%endmacro

start:  cld
        ; the line at 115200 8N1, as a door run's dialer leaves it
        mov     dx, COM1 + 3
        mov     al, 83h
        out     dx, al
        mov     dx, COM1
        mov     al, 1
        out     dx, al
        mov     dx, COM1 + 3
        mov     al, 03h
        out     dx, al
        mov     ah, 3Ch
        xor     cx, cx
        mov     dx, s_file
        int     21h
        jc      .nofile
        mov     [handle], ax

        ; a program of the BIOS's functions only: its first call starts
        ; the idle port (receive, transmit and modem interrupts on)
        xor     dx, dx
        mov     ah, 03h
        int     14h
        mov     dx, COM1 + 1
        in      al, dx
        cmp     al, 0Bh
        expect  'a BIOS function on an idle port starts it'

        ; the signature where programs look for it, and function 04h
        push    es
        mov     ax, 3514h
        int     21h
        cmp     word [es:bx+6], 1954h
        jne     .sig
        cmp     byte [es:bx+8], 1Bh
.sig:   pop     es
        expect  'signature 1954h and highest function 1Bh in the int 14h entry'
        xor     bx, bx
        fossil  04h
        cmp     ax, 1954h
        jne     .init
        cmp     bx, 051Bh
.init:  expect  'function 04h answers 1954h, revision 5, functions to 1Bh'
        mov     dx, 00FFh
        mov     ah, 04h
        int     14h
        cmp     ax, 1954h
        expect  'function 04h on port 00FFh answers without a port'

        ; driver information
        mov     cx, 19
        mov     di, info
        fossil  1Bh
        cmp     ax, 19
        jne     .info
        cmp     word [info], 19
        jne     .info
        cmp     byte [info+2], 5
        jne     .info
        cmp     word [info+8], RING
        jne     .info
        cmp     word [info+10], RING-1
        jne     .info
        cmp     word [info+12], RING
        jne     .info
        cmp     word [info+14], RING-1
        jne     .info
        cmp     byte [info+16], 80
        jne     .info
        cmp     byte [info+17], 25
.info:  expect  'function 1Bh fills the 19-byte information block'
        push    es
        les     bx, [info+4]
        cmp     dword [es:bx], 'Quas'
        pop     es
        expect  'the information block points at the driver name'
        mov     dword [info], 0FFFFFFFFh
        mov     cx, 2
        mov     di, info
        fossil  1Bh
        cmp     ax, 2
        jne     .short
        cmp     word [info+2], 0FFFFh
.short: expect  'function 1Bh writes no more than the buffer size'

        fossil  07h
        cmp     ax, 121Ch
        jne     .timer
        cmp     dx, 55
.timer: expect  'function 07h: int 1Ch, 18 ticks a second, 55 ms'

        ; loop-back from here: DTR, RTS, OUT2, LOOP
        mov     dx, MCR
        mov     al, 1Bh
        out     dx, al

        mov     al, 'k'
        fossil  01h
        fossil  02h
        cmp     ax, 'k'
        expect  'function 01h sends and function 02h receives'

        ; The emulator's loop-back repeats the first of several bytes that
        ; reach its FIFO together (over a real line they arrive intact), so
        ; what is read back is sent a byte at a time.
        mov     cx, 3
        mov     di, s_abc
        fossil  19h
        cmp     ax, 3
        expect  'function 19h takes a block'
        mov     cx, 3
        call    wait_in
        call    in_count
        cmp     ax, 3
        expect  'and sends it'
        fossil  0Ah
        mov     si, s_abc
        mov     cx, 1
.abc:   lodsb
        push    si
        push    cx
        fossil  01h
        pop     cx
        call    wait_in
        pop     si
        inc     cx
        cmp     cx, 3
        jbe     .abc
        fossil  0Ch
        cmp     ax, 'A'
        expect  'function 0Ch shows the next byte'
        fossil  0Ch
        cmp     ax, 'A'
        expect  'function 0Ch leaves it there'
        fossil  03h
        mov     [status], ax
        test    ah, 01h
        expect_nz 'status: input waiting'
        mov     ax, [status]
        and     ax, 6008h
        cmp     ax, 6008h
        expect  'status: output empty and room, AL bit 3 set'
        test    byte [status], 80h
        expect_nz 'status: carrier (in loop-back DCD follows OUT2)'
        mov     cx, 10
        mov     di, buf
        fossil  18h
        cmp     ax, 3
        jne     .blk
        cmp     word [buf], 'AB'
        jne     .blk
        cmp     byte [buf+2], 'C'
.blk:   expect  'function 18h reads what is there, no more'
        fossil  0Ch
        cmp     ax, 0FFFFh
        expect  'function 0Ch with nothing waiting gives FFFFh'

        mov     cx, 2
        mov     di, s_abc
        fossil  19h
        mov     cx, 2
        call    wait_in
        fossil  0Ah
        fossil  0Ch
        cmp     ax, 0FFFFh
        expect  'function 0Ah throws the input away'

        ; transmitter off: bytes stay in the ring until purged
        mov     al, 02h
        fossil  10h
        mov     al, 'Q'
        fossil  0Bh
        cmp     ax, 1
        expect  'function 0Bh takes a byte while there is room'
        mov     al, 'Q'
        fossil  0Bh
        call    out_free
        cmp     ax, RING-3
        expect  'function 10h bit 1 holds the output back'
        fossil  09h
        call    out_free
        cmp     ax, RING-1
        expect  'function 09h throws the output away'
        mov     al, 00h
        fossil  10h

        ; XON/XOFF on transmit: a received XOFF holds the output and is
        ; not stored
        mov     al, 01h
        fossil  0Fh
        mov     al, XOFF
        fossil  01h
        call    pause
        mov     al, 'Z'
        fossil  01h
        call    pause
        call    out_free
        cmp     ax, RING-2
        expect  'a received XOFF holds the output'
        fossil  0Ch
        cmp     ax, 0FFFFh
        expect  'the XOFF is not stored as input'
        mov     al, 00h
        fossil  0Fh
        mov     cx, 1
        call    wait_in
        fossil  02h
        cmp     al, 'Z'
        expect  'flow control off lets the held byte go'

        ; CTS/RTS: a filling input ring lowers RTS, which in loop-back is
        ; CTS and holds the output; reading the ring lets both go again
        mov     al, 02h
        fossil  0Fh
        mov     cx, 4000
.cts:   mov     al, 'r'
        fossil  0Bh
        loop    .cts
        mov     cx, RING * 3 / 4
        call    wait_in
        call    pause
        call    in_count
        cmp     ax, RING * 3 / 4
        jb      .ctsbad
        cmp     ax, RING * 3 / 4 + 64
        jae     .ctsbad
        mov     dx, MCR
        in      al, dx
        test    al, 02h
        jmp     short .ctsend
.ctsbad:
        or      al, 1                   ; ZF clear: failed
.ctsend:
        expect  'a filling input ring lowers RTS and CTS holds the output'
        mov     cx, 2600
        mov     di, bigbuf
        fossil  18h
        mov     cx, 4000 - 2600
        call    wait_in
        call    pause
        call    in_count
        cmp     ax, 4000 - 2600
        expect  'reading the ring raises RTS and the rest comes'
        mov     dx, MCR
        in      al, dx
        test    al, 02h
        expect_nz 'RTS is up again'
        fossil  0Ah
        mov     al, 00h
        fossil  0Fh

        ; the ring fills: overrun reported once
        mov     cx, RING + 16
.fill:  mov     al, cl
        fossil  01h
        loop    .fill
        mov     cx, RING - 1
        call    wait_in
        call    pause
        fossil  03h
        test    ah, 02h
        expect_nz 'a full input ring reports an overrun'
        fossil  03h
        test    ah, 02h
        expect  'and reports it once'
        call    in_count
        cmp     ax, RING - 1
        expect  'a full input ring keeps what it holds'
        fossil  0Ah

        mov     al, 0
        fossil  06h
        mov     dx, MCR
        in      al, dx
        test    al, 01h
        expect  'function 06h lowers DTR'
        mov     al, 1
        fossil  06h
        mov     dx, MCR
        in      al, dx
        test    al, 01h
        expect_nz 'function 06h raises DTR'

        mov     al, 1
        fossil  1Ah
        mov     dx, COM1 + 3
        in      al, dx
        test    al, 40h
        expect_nz 'function 1Ah starts a break'
        mov     al, 0
        fossil  1Ah
        mov     dx, COM1 + 3
        in      al, dx
        test    al, 40h
        expect  'function 1Ah ends it'

        mov     dx, 0A05h
        mov     ah, 11h
        int     14h
        mov     ah, 12h
        mov     dx, 0
        int     14h
        cmp     dx, 0A05h
        expect  'functions 11h and 12h set and read the cursor'

        ; function 00h keeps the locked rate, sets the format
        mov     al, 0A3h                ; 2400, N, 8, 1
        fossil  00h
        mov     al, 01Ah                ; 19200, E, 7, 1
        fossil  00h
        mov     dx, COM1 + 3
        in      al, dx
        mov     bl, al
        or      al, 80h
        out     dx, al
        mov     dx, COM1
        in      al, dx
        mov     bh, al
        mov     dx, COM1 + 3
        mov     al, bl
        out     dx, al
        cmp     bx, 011Ah
        expect  'function 00h sets even parity and 7 bits, and keeps the rate'

        fossil  05h
        mov     dx, MCR
        in      al, dx
        test    al, 01h
        expect_nz 'function 05h leaves DTR up'

        mov     si, s_done
        call    write_line
        mov     ah, 3Eh
        mov     bx, [handle]
        int     21h
        mov     ax, 4C00h
        int     21h
.nofile:
        mov     ax, 4C01h
        int     21h

; Writes "ok <SI>" when ZF is set (report) or clear (report_nz), else
; "FAIL <SI>".
report_nz:
        jz      report.failed
        cmp     al, al
report: push    si
        mov     si, s_ok
        jz      .put
        mov     si, s_fail
.put:   call    write_text
        pop     si
        jmp     write_line
.failed:
        push    si
        mov     si, s_fail
        jmp     short .put

; SI text, then CR LF
write_line:
        call    write_text
        mov     si, s_crlf
write_text:
        push    si
        xor     cx, cx
.len:   lodsb
        test    al, al
        jz      .got
        inc     cx
        jmp     short .len
.got:   pop     dx
        mov     ah, 40h
        mov     bx, [handle]
        int     21h
        ret

; Input bytes waiting / output room, from the driver information.
in_count:
        call    info_now
        mov     ax, RING - 1
        sub     ax, [info+10]
        ret
out_free:
        call    info_now
        mov     ax, [info+14]
        ret
info_now:
        push    cx
        push    di
        mov     cx, 19
        mov     di, info
        fossil  1Bh
        pop     di
        pop     cx
        ret

; Until CX bytes wait in the input ring, a second at most.
wait_in:
        push    cx
        call    ticks
        mov     bx, ax
.wait:  call    in_count
        pop     cx
        push    cx
        cmp     ax, cx
        jae     .done
        call    ticks
        sub     ax, bx
        cmp     ax, 18
        jb      .wait
.done:  pop     cx
        ret

; About a tenth of a second.
pause:  call    ticks
        mov     bx, ax
.wait:  call    ticks
        sub     ax, bx
        cmp     ax, 2
        jb      .wait
        ret

ticks:  push    es
        mov     ax, 40h
        mov     es, ax
        mov     ax, [es:6Ch]
        pop     es
        ret

s_file  db      'FOSSTEST.TXT', 0
s_ok    db      'ok ', 0
s_fail  db      'FAIL ', 0
s_crlf  db      0Dh, 0Ah, 0
s_done  db      'done', 0
s_abc   db      'ABC'
handle  dw      0
status  dw      0
info    times 20 db 0
buf     times 16 db 0
bigbuf:                                 ; 2600 bytes past the end of the program
