; DIAL.COM: connects DOSBox's emulated modem on a COM port to the board's
; door line before the door starts.
;
; Usage: DIAL n port   (n = 1..4, port = TCP port on 127.0.0.1)
; Programs the 8250 at 115200 8N1 with DTR and RTS on and no interrupts,
; then in one command line turns echo off and the escape character off (S2=0:
; otherwise a '+' in the door's output after a second without input is
; swallowed, and three of them take the line to command mode for good),
; and dials 127.0.0.1:port. Waits up to 10 s for carrier (MSR bit 7); the
; result text is read and dropped, so the door starts on an empty receiver.
; Exit code 0 with carrier, 1 without, 2 for bad arguments.
; DTR stays on at exit: any MCR write with DTR off hangs the modem up.
        cpu     8086
        org     100h

section .text
start:
        mov     si, 81h
        call    skip_blanks
        lodsb
        sub     al, '1'
        cmp     al, 3
        ja      bad_args
        xor     ah, ah
        mov     bx, ax
        shl     bx, 1
        mov     dx, [bases + bx]
        mov     [base], dx
        call    skip_blanks
        mov     di, number
        xor     cx, cx
.digits:
        lodsb
        cmp     al, '0'
        jb      .end_digits
        cmp     al, '9'
        ja      .end_digits
        stosb
        inc     cx
        cmp     cx, 5
        jbe     .digits
        jmp     bad_args
.end_digits:
        jcxz    bad_args
        mov     al, 13
        stosb
        mov     byte [di], 0

        ; 115200 8N1, no interrupts, DTR RTS on.
        mov     dx, [base]
        add     dx, 3
        mov     al, 80h
        out     dx, al
        sub     dx, 3
        mov     al, 1
        out     dx, al
        inc     dx
        xor     al, al
        out     dx, al
        add     dx, 2
        mov     al, 3
        out     dx, al
        mov     dx, [base]
        inc     dx
        xor     al, al
        out     dx, al              ; IER = 0
        mov     dx, [base]
        add     dx, 4
        mov     al, 3
        out     dx, al              ; MCR = DTR | RTS

        mov     si, cmd_dial
        call    send_text

        ; Carrier within 10 s (182 ticks).
        call    ticks
        mov     [start_tick], ax
.wait_dcd:
        call    drop_input
        mov     dx, [base]
        add     dx, 6
        in      al, dx
        test    al, 80h
        jnz     .connected
        call    ticks
        sub     ax, [start_tick]
        cmp     ax, 182
        jb      .wait_dcd
        mov     ax, 4C01h
        int     21h
.connected:
        mov     bx, 2               ; the rest of "CONNECT ..." arrives meanwhile
        call    wait_ticks_draining
        mov     ax, 4C00h
        int     21h

bad_args:
        mov     ax, 4C02h
        int     21h

skip_blanks:
        cmp     byte [si], ' '
        jne     .done
        inc     si
        jmp     skip_blanks
.done:
        ret

; Sends the zero-ended text at si, byte by byte as the holding register frees.
send_text:
        lodsb
        or      al, al
        jz      .done
        mov     ah, al
        mov     dx, [base]
        add     dx, 5
.wait:
        in      al, dx
        test    al, 20h
        jz      .wait
        mov     dx, [base]
        mov     al, ah
        out     dx, al
        call    drop_input
        jmp     send_text
.done:
        ret

; Reads and drops whatever the receiver holds.
drop_input:
        push    dx
        push    ax
.again:
        mov     dx, [base]
        add     dx, 5
        in      al, dx
        test    al, 1
        jz      .done
        mov     dx, [base]
        in      al, dx
        jmp     .again
.done:
        pop     ax
        pop     dx
        ret

; BIOS tick count (low word) in ax.
ticks:
        push    ds
        xor     ax, ax
        mov     ds, ax
        mov     ax, [46Ch]
        pop     ds
        ret

; Waits bx ticks, dropping input meanwhile.
wait_ticks_draining:
        call    ticks
        mov     cx, ax
.loop:
        call    drop_input
        call    ticks
        sub     ax, cx
        cmp     ax, bx
        jb      .loop
        ret

section .data
bases:       dw 3F8h, 2F8h, 3E8h, 2E8h
cmd_dial:    db "ATE0S2=0DT127.0.0.1:"
number:      times 8 db 0

section .bss
base:        resw 1
start_tick:  resw 1
