; FOSSIL.COM: a resident FOSSIL driver (revision 5) on int 14h for COM1 and
; COM2, working on the 8250 directly with interrupt-driven receive and
; transmit rings. Loaded before a door that talks to the line through int 14h;
; ports other than 0 and 1 and functions past 1Bh go to the int 14h that was
; there before.
;
; Usage: FOSSIL [/U]
;   The line's rate is locked by default: function 00h sets the character
;   format but keeps the divisor the line was opened with, so a door told
;   "2400 BAUD" does not slow a fast line to 240 bytes a second.
;   /U  unlocked: function 00h sets the rate too.
;
; Build: nasm -f bin -o FOSSIL.COM fossil.asm

        cpu     186
        org     100h

IBUF_SIZE       equ     4096            ; ring sizes: powers of two
OBUF_SIZE       equ     4096
IBUF_HIGH       equ     IBUF_SIZE*3/4   ; receive flow stops the sender here
IBUF_LOW        equ     IBUF_SIZE/4     ; and lets it go on here
MAX_FUNCTION    equ     1Bh
FOSSIL_REV      equ     5
DRIVER_REV      equ     1

XON             equ     11h
XOFF            equ     13h

; 8250 registers, relative to the port's base
RBR             equ     0               ; receive buffer (read)
THR             equ     0               ; transmit holding (write)
IER             equ     1
IIR             equ     2               ; read
FCR             equ     2               ; write: the 16550's FIFO control
LCR             equ     3
MCR             equ     4
LSR             equ     5
MSR             equ     6

MCR_DTR         equ     01h
MCR_RTS         equ     02h
MCR_OUT2        equ     08h
LSR_DR          equ     01h
LSR_OE          equ     02h
LSR_THRE        equ     20h
LSR_TEMT        equ     40h
MSR_CTS         equ     10h
MSR_DCD         equ     80h
IER_RDA         equ     01h
IER_THRE        equ     02h
IER_MSR         equ     08h

; flow-control bits of function 0Fh
FLOW_TX_XON     equ     01h             ; obey XON/XOFF from the line
FLOW_CTS        equ     02h             ; CTS/RTS both ways
FLOW_RX_XON     equ     08h             ; send XOFF when the receive ring fills

; Per-port state. The rings' heads are written only by their producer and the
; tails only by their consumer; every change of two fields together runs with
; interrupts off.
struc port
  .base         resw    1
  .irqbit       resb    1               ; mask bit at the master 8259
  .vector       resb    1               ; interrupt vector of the IRQ
  .active       resb    1               ; set by function 04h (or first use)
  .unmasked     resb    1               ; we opened the IRQ at the 8259
  .flow         resb    1
  .txoff        resb    1               ; XOFF received: sender paused
  .rxoff        resb    1               ; XOFF sent: peer paused
  .rtsoff       resb    1               ; RTS lowered for a full ring
  .sendx        resb    1               ; XON/XOFF to send ahead of the ring
  .ovrn         resb    1
  .ccheck       resb    1               ; function 10h ^C/^K checking
  .ctlc         resb    1               ; ^C or ^K seen since function 10h
  .txstop       resb    1               ; function 10h transmitter off
  .baud         resb    1               ; last rate bits of function 00h
  .burst        resb    1               ; bytes THR takes at once: 16 with a FIFO
  .ihead        resw    1
  .itail        resw    1
  .ohead        resw    1
  .otail        resw    1
  .ibuf         resw    1
  .obuf         resw    1
  .oldirq       resd    1
endstruc

start:  jmp     install

; ---------------------------------------------------------------------------
; The int 14h entry. Programs that look for a FOSSIL without calling it read
; the signature at offset 6 and the highest function at offset 8.
        align   2
int14:  jmp     near dispatch
        db      0, 0, 0
        dw      1954h
        db      MAX_FUNCTION

old14   dd      0
lockbaud db     1

ident   db      'Quasarfall FOSSIL driver', 0

com1    istruc port
          at port.base,   dw 3F8h
          at port.irqbit, db 10h
          at port.vector, db 0Ch
        iend
com2    istruc port
          at port.base,   dw 2F8h
          at port.irqbit, db 08h
          at port.vector, db 0Bh
        iend

; Dispatch table: port functions get SI = the port's state, DX = its base.
ftable  dw      f_setbaud, f_putwait, f_getwait, f_status       ; 00-03
        dw      f_init, f_deinit, f_dtr, f_timer                ; 04-07
        dw      f_flush, f_purgeout, f_purgein, f_putnowait     ; 08-0B
        dw      f_peek, f_kbdpeek, f_kbdwait, f_flow            ; 0C-0F
        dw      f_ctlc, f_setcur, f_getcur, f_ansiout           ; 10-13
        dw      f_watchdog, f_biosout, f_timerchain, f_reboot   ; 14-17
        dw      f_readblk, f_writeblk, f_break, f_info          ; 18-1B

; Functions that do not name a port (DX is not looked at).
%define NOPORT_FUNCS ((1 << 07h) | (1 << 0Dh) | (1 << 0Eh) | (1 << 11h) | (1 << 12h) | (1 << 13h) | (1 << 15h) | (1 << 16h) | (1 << 17h))
; Functions that start an idle port, as the BIOS functions do.
%define AUTOINIT_FUNCS ((1 << 00h) | (1 << 01h) | (1 << 02h) | (1 << 03h))

dispatch:
        cmp     ah, MAX_FUNCTION
        ja      chain
        push    bx
        push    si
        push    ds
        push    cs
        pop     ds
        mov     bl, ah
        xor     bh, bh
        shl     bx, 1
        ; does the function name a port?
        push    ax
        push    cx
        mov     cl, ah
        mov     ax, 1
        cmp     cl, 16
        jb      .lo
        sub     cl, 16
        shl     ax, cl
        test    ax, NOPORT_FUNCS >> 16
        jmp     short .tested
.lo:    shl     ax, cl
        test    ax, NOPORT_FUNCS & 0FFFFh
.tested:
        pop     cx
        pop     ax
        jz      .port
        xor     si, si
        push    dx
        jmp     short .call
.port:  ; port 00FFh with 04h/05h: the driver without a port
        cmp     dx, 00FFh
        jne     .real
        cmp     ah, 04h
        jb      .chain_pop
        ja      .not04
        mov     ax, 1954h
        mov     bx, (FOSSIL_REV << 8) | MAX_FUNCTION
        pop     ds
        pop     si
        add     sp, 2                   ; BX is a result
        iret
.not04: cmp     ah, 05h
        jne     .chain_pop
        jmp     short .ret              ; 05h on no port: nothing to do
.real:  cmp     dx, 1
        ja      .chain_pop
        mov     si, com1
        jb      .gotport
        mov     si, com2
.gotport:
        cmp     byte [si+port.active], 0
        jne     .active
        cmp     ah, 03h
        ja      .active
        call    activate                ; 00h-03h on an idle port
.active:
        push    dx
        mov     dx, [si+port.base]
.call:  call    [ftable+bx]
        pop     dx
.ret:   pop     ds
        pop     si
        pop     bx
        iret
.chain_pop:
        pop     ds
        pop     si
        pop     bx
chain:  jmp     far [cs:old14]

; ---------------------------------------------------------------------------
; Status word: AH line side (bit 0 input waiting, bit 1 overrun, bit 5 room in
; the output ring, bit 6 output ring and transmitter empty), AL modem side
; (CTS, DSR, RI, DCD in bits 4-7; bit 3 always set).
status: push    dx
        push    bx
        xor     bx, bx
        mov     ax, [si+port.ihead]
        cmp     ax, [si+port.itail]
        je      .noin
        or      bh, 01h
.noin:  cmp     byte [si+port.ovrn], 0
        je      .noovr
        or      bh, 02h
        mov     byte [si+port.ovrn], 0
.noovr: call    ofree
        test    ax, ax
        jz      .full
        or      bh, 20h
.full:  cmp     ax, OBUF_SIZE-1
        jne     .notempty
        mov     dx, [si+port.base]
        add     dx, LSR
        in      al, dx
        test    al, LSR_TEMT
        jz      .notempty
        or      bh, 40h
.notempty:
        mov     dx, [si+port.base]
        add     dx, MSR
        in      al, dx
        and     al, 0F0h
        or      al, 08h
        mov     ah, bh
        pop     bx
        pop     dx
        ret

; AX = free bytes in the output ring
ofree:  mov     ax, [si+port.otail]
        sub     ax, [si+port.ohead]
        dec     ax
        and     ax, OBUF_SIZE-1
        ret

; AX = bytes waiting in the input ring
icount: mov     ax, [si+port.ihead]
        sub     ax, [si+port.itail]
        and     ax, IBUF_SIZE-1
        ret

; Put AL in the output ring (caller checked there is room), interrupts off.
oput:   push    bx
        push    di
        mov     di, [si+port.ohead]
        mov     bx, [si+port.obuf]
        mov     [bx+di], al
        inc     di
        and     di, OBUF_SIZE-1
        mov     [si+port.ohead], di
        pop     di
        pop     bx
        ret

; Take a byte from the input ring into AL (caller checked it holds one),
; interrupts off; lets a paused peer go on once the ring has drained.
iget:   push    bx
        push    di
        mov     di, [si+port.itail]
        mov     bx, [si+port.ibuf]
        mov     al, [bx+di]
        inc     di
        and     di, IBUF_SIZE-1
        mov     [si+port.itail], di
        pop     di
        pop     bx
        push    ax
        call    icount
        cmp     ax, IBUF_LOW
        ja      .keep
        call    rx_release
.keep:  pop     ax
        ret

; Undo receive flow control: XON to the peer, RTS up.
rx_release:
        push    ax
        push    dx
        cmp     byte [si+port.rxoff], 0
        je      .nox
        mov     byte [si+port.rxoff], 0
        mov     byte [si+port.sendx], XON
.nox:   cmp     byte [si+port.rtsoff], 0
        je      .done
        mov     byte [si+port.rtsoff], 0
        mov     ax, MCR_RTS
        call    mcr_change
.done:  call    tx_kick
        pop     dx
        pop     ax
        ret

; MCR read, the bits of AH cleared and those of AL set, written back: bits a
; program set itself (OUT1, loop-back) stay. AX is lost.
mcr_change:
        push    bx
        push    dx
        mov     bx, ax
        mov     dx, [si+port.base]
        add     dx, MCR
        in      al, dx
        not     bh
        and     al, bh
        or      al, bl
        out     dx, al
        pop     dx
        pop     bx
        ret

; Start or continue sending: into an empty THR (and FIFO) as many bytes as it
; takes, if the line may send. Runs with interrupts off, from the ISR and from the functions.
tx_kick:
        push    ax
        push    bx
        push    cx
        push    dx
        push    di
        mov     dx, [si+port.base]
        add     dx, LSR
        in      al, dx
        test    al, LSR_THRE
        jz      .done
        sub     dx, LSR-THR
        mov     cl, [si+port.burst]
        mov     al, [si+port.sendx]
        test    al, al
        jz      .ring
        mov     byte [si+port.sendx], 0
        out     dx, al
        dec     cl
.ring:  cmp     byte [si+port.txstop], 0
        jne     .done
        cmp     byte [si+port.txoff], 0
        jne     .done
        test    byte [si+port.flow], FLOW_CTS
        jz      .send
        add     dx, MSR
        in      al, dx
        sub     dx, MSR
        test    al, MSR_CTS
        jz      .done
.send:  mov     bx, [si+port.obuf]
        mov     di, [si+port.otail]
.next:  test    cl, cl
        jz      .sent
        cmp     di, [si+port.ohead]
        je      .sent
        mov     al, [bx+di]
        inc     di
        and     di, OBUF_SIZE-1
        out     dx, al
        dec     cl
        jmp     short .next
.sent:  mov     [si+port.otail], di
.done:  pop     di
        pop     dx
        pop     cx
        pop     bx
        pop     ax
        ret

; A byte from RBR, interrupts off.
rx_byte:
        push    ax
        push    bx
        push    dx
        push    di
        mov     dx, [si+port.base]
        in      al, dx                  ; RBR
        test    byte [si+port.flow], FLOW_TX_XON
        jz      .nox
        cmp     al, XOFF
        jne     .notxoff
        mov     byte [si+port.txoff], 1
        jmp     short .done
.notxoff:
        cmp     al, XON
        jne     .nox
        mov     byte [si+port.txoff], 0
        call    tx_kick
        jmp     short .done
.nox:   cmp     byte [si+port.ccheck], 0
        je      .store
        cmp     al, 03h
        je      .ctlc
        cmp     al, 0Bh
        jne     .store
.ctlc:  mov     byte [si+port.ctlc], 1
.store: mov     di, [si+port.ihead]
        mov     bx, di
        inc     bx
        and     bx, IBUF_SIZE-1
        cmp     bx, [si+port.itail]
        jne     .room
        mov     byte [si+port.ovrn], 1
        jmp     short .done
.room:  push    bx
        mov     bx, [si+port.ibuf]
        mov     [bx+di], al
        pop     bx
        mov     [si+port.ihead], bx
        call    icount
        cmp     ax, IBUF_HIGH
        jb      .done
        test    byte [si+port.flow], FLOW_RX_XON
        jz      .nortx
        cmp     byte [si+port.rxoff], 0
        jne     .nortx
        mov     byte [si+port.rxoff], 1
        mov     byte [si+port.sendx], XOFF
        call    tx_kick
.nortx: test    byte [si+port.flow], FLOW_CTS
        jz      .done
        cmp     byte [si+port.rtsoff], 0
        jne     .done
        mov     byte [si+port.rtsoff], 1
        mov     ax, MCR_RTS << 8
        call    mcr_change
.done:  pop     di
        pop     dx
        pop     bx
        pop     ax
        ret

; ---------------------------------------------------------------------------
; IRQ 4 and IRQ 3. An idle port's interrupt goes to the handler that was
; there before.
irq4:   push    si
        mov     si, com1
        cmp     byte [cs:si+port.active], 0
        jne     irq_ours
        pop     si
        jmp     far [cs:com1+port.oldirq]
irq3:   push    si
        mov     si, com2
        cmp     byte [cs:si+port.active], 0
        jne     irq_ours
        pop     si
        jmp     far [cs:com2+port.oldirq]
irq_ours:
        push    ax
        push    cx
        push    dx
        push    ds
        push    cs
        pop     ds
        mov     cx, 32                  ; bound a stuck IIR
.next:  mov     dx, [si+port.base]
        add     dx, IIR
        in      al, dx
        test    al, 1
        jnz     .idle
        and     al, 6
        cmp     al, 4
        jne     .notrx
        call    rx_byte
        jmp     short .again
.notrx: cmp     al, 2
        jne     .notx
        call    tx_kick
        jmp     short .again
.notx:  mov     dx, [si+port.base]
        add     dx, LSR
        cmp     al, 6
        je      .lsr
        add     dx, MSR-LSR             ; modem status changed: CTS may be back
        in      al, dx
        call    tx_kick
        jmp     short .again
.lsr:   in      al, dx
        test    al, LSR_OE
        jz      .again
        mov     byte [si+port.ovrn], 1
.again: loop    .next
.idle:  ; bytes the IIR did not report, then anything left to send
        mov     cx, 32
.drain: mov     dx, [si+port.base]
        add     dx, LSR
        in      al, dx
        test    al, LSR_DR
        jz      .drained
        call    rx_byte
        loop    .drain
.drained:
        call    tx_kick
        mov     al, 20h
        out     20h, al
        pop     ds
        pop     dx
        pop     cx
        pop     ax
        pop     si
        iret

; ---------------------------------------------------------------------------
; Start a port: empty rings, DTR and RTS up, receive, transmit and modem
; status interrupts on. The line's rate and format stay as they are.
activate:
        push    ax
        push    dx
        pushf
        cli
        xor     ax, ax
        mov     [si+port.ihead], ax
        mov     [si+port.itail], ax
        mov     [si+port.ohead], ax
        mov     [si+port.otail], ax
        mov     [si+port.txoff], al
        mov     [si+port.rxoff], al
        mov     [si+port.rtsoff], al
        mov     [si+port.sendx], al
        mov     [si+port.ovrn], al
        mov     [si+port.ctlc], al
        mov     [si+port.txstop], al
        mov     dx, [si+port.base]
        add     dx, IER
        out     dx, al
        add     dx, LSR-IER
        in      al, dx
        sub     dx, LSR
        in      al, dx                  ; RBR
        add     dx, IIR
        in      al, dx
        add     dx, MSR-IIR
        in      al, dx
        ; A 16550 gets its FIFOs (trigger at one byte): the emulated modem
        ; delivers a byte a millisecond to a UART without them.
        sub     dx, MSR-FCR
        mov     al, 07h
        out     dx, al
        in      al, dx                  ; IIR bits 7-6 set: the FIFOs are on
        and     al, 0C0h
        cmp     al, 0C0h
        mov     byte [si+port.burst], 1
        jne     .nofifo
        mov     byte [si+port.burst], 16
.nofifo:
        mov     ax, (0FFh << 8) | MCR_DTR | MCR_RTS | MCR_OUT2
        call    mcr_change
        mov     byte [si+port.active], 1
        mov     dx, [si+port.base]
        add     dx, IER
        mov     al, IER_RDA | IER_THRE | IER_MSR
        out     dx, al
        in      al, 21h
        mov     ah, [si+port.irqbit]
        test    al, ah
        jz      .open
        mov     byte [si+port.unmasked], 1
        not     ah
        and     al, ah
        out     21h, al
.open:  popf
        pop     dx
        pop     ax
        ret

; Give the port up: interrupts off at the UART, the IRQ closed again if we
; opened it. DTR and RTS stay as they are.
deactivate:
        push    ax
        push    dx
        pushf
        cli
        mov     byte [si+port.active], 0
        mov     dx, [si+port.base]
        add     dx, IER
        xor     al, al
        out     dx, al
        add     dx, FCR-IER             ; FIFOs off again
        out     dx, al
        cmp     byte [si+port.unmasked], 0
        je      .done
        mov     byte [si+port.unmasked], 0
        in      al, 21h
        or      al, [si+port.irqbit]
        out     21h, al
.done:  popf
        pop     dx
        pop     ax
        ret

; Wait with interrupts on until the next interrupt; the check before it ran
; with interrupts off, and STI's one-instruction delay keeps an interrupt
; from slipping in between.
idle:   sti
        hlt
        cli
        ret

; CF set when the output cannot drain: paused by flow control or stopped and
; the carrier is gone, so a wait for room would never end.
stuck:  push    ax
        push    dx
        mov     dx, [si+port.base]
        add     dx, MSR
        in      al, dx
        test    al, MSR_DCD
        jnz     .fine
        cmp     byte [si+port.txoff], 0
        jne     .stuck
        cmp     byte [si+port.txstop], 0
        jne     .stuck
        test    byte [si+port.flow], FLOW_CTS
        jz      .fine
        test    al, MSR_CTS
        jnz     .fine
.stuck: pop     dx
        pop     ax
        stc
        ret
.fine:  pop     dx
        pop     ax
        clc
        ret

; ---------------------------------------------------------------------------
; 00h: rate and character format from AL (bits 7-5 rate, 4-3 parity, 2 stop
; bits, 1-0 word length).
rate_div dw     6, 3, 384, 192, 96, 48, 24, 12  ; 19200 38400 300 ... 9600

f_setbaud:
        push    bx
        push    cx
        mov     [si+port.baud], al
        mov     ah, al
        and     ah, 07h                 ; word length and stop bits
        mov     cl, al
        and     cl, 18h
        cmp     cl, 08h
        je      .odd
        cmp     cl, 18h
        jne     .parok
        or      ah, 18h                 ; even
        jmp     short .parok
.odd:   or      ah, 08h
.parok: mov     bl, al
        mov     cl, 5
        shr     bl, cl
        xor     bh, bh
        shl     bx, 1
        mov     bx, [rate_div+bx]
        pushf
        cli
        add     dx, LCR
        cmp     byte [lockbaud], 0
        jne     .format                 ; locked: the divisor stays
        mov     al, ah
        or      al, 80h
        out     dx, al
        sub     dx, LCR
        mov     al, bl
        out     dx, al
        inc     dx
        mov     al, bh
        out     dx, al
        add     dx, LCR-1
.format:
        mov     al, ah
        out     dx, al
        popf
        pop     cx
        pop     bx
        jmp     status

; 01h: send AL, waiting for room.
f_putwait:
        cli
.wait:  push    ax
        call    ofree
        test    ax, ax
        pop     ax
        jnz     .room
        call    stuck
        jc      .gone
        call    idle
        jmp     short .wait
.room:  call    oput
        call    tx_kick
.gone:  jmp     status

; 02h: wait for a byte; AH = 0, AL = the byte.
f_getwait:
        cli
.wait:  mov     ax, [si+port.ihead]
        cmp     ax, [si+port.itail]
        jne     .got
        call    idle
        jmp     short .wait
.got:   call    iget
        xor     ah, ah
        ret

; 03h
f_status:
        jmp     status

; 04h: start the port. BX = 4F50h names a ^C flag in ES:CX; keyboard ^C is
; DOS's business here, so it is accepted and left alone.
f_init: cmp     byte [si+port.active], 0
        je      .start
        mov     ax, MCR_DTR                     ; again: DTR up, rings kept
        call    mcr_change
        jmp     short .sig
.start: call    activate
.sig:   mov     ax, 1954h
        mov     bx, (FOSSIL_REV << 8) | MAX_FUNCTION
        ; BX is a result: the caller's copy on the stack is replaced
        push    bp
        mov     bp, sp
        mov     [bp+10], bx             ; bp, ret, dx, ds, si, bx
        pop     bp
        ret

; 05h: end of use. What the door wrote still goes out first (while the
; carrier holds and the line moves), then the port is left with DTR as is.
f_deinit:
        call    drain
        jmp     deactivate

; Wait until the output ring is empty, giving up after about two seconds in
; which nothing moved, or when the output cannot drain.
drain:  push    ax
        push    cx
        push    es
        mov     ax, 40h
        mov     es, ax
        cli
.reset: mov     cx, [es:6Ch]
        mov     ax, [si+port.otail]
.wait:  cmp     ax, [si+port.ohead]
        je      .done
        call    stuck
        jc      .done
        call    idle
        cmp     ax, [si+port.otail]
        jne     .reset
        push    ax
        mov     ax, [es:6Ch]
        sub     ax, cx
        cmp     ax, 36
        pop     ax
        jb      .wait
.done:  call    temt_wait
        pop     es
        pop     cx
        pop     ax
        ret

; 06h: AL = 0 lowers DTR, 1 raises it.
f_dtr:  pushf
        cli
        test    al, al
        mov     ax, MCR_DTR
        jnz     .set
        mov     ax, MCR_DTR << 8
.set:   call    mcr_change
        popf
        ret

; 07h: timer tick: int 1Ch, 18 ticks a second, 55 ms each.
f_timer:
        mov     ax, 121Ch
        pop     bx                      ; return address
        pop     dx                      ; the caller's DX: replaced
        mov     dx, 55
        push    dx
        push    bx
        ret

; 08h: wait until everything written has left the ring and the UART.
f_flush:
        cli
.wait:  mov     ax, [si+port.otail]
        cmp     ax, [si+port.ohead]
        je      .sent
        call    stuck
        jc      .done
        call    idle
        jmp     short .wait
.sent:  jmp     temt_wait
.done:  ret

; Wait, a little at most, until the UART's shift register is empty too.
temt_wait:
        push    cx
        push    dx
        mov     dx, [si+port.base]
        add     dx, LSR
        mov     cx, 0FFFFh
.wait:  in      al, dx
        test    al, LSR_TEMT
        loopz   .wait
        pop     dx
        pop     cx
        ret

; 09h: throw away output not yet sent.
f_purgeout:
        pushf
        cli
        mov     ax, [si+port.otail]
        mov     [si+port.ohead], ax
        popf
        ret

; 0Ah: throw away input not yet read.
f_purgein:
        pushf
        cli
        mov     ax, [si+port.ihead]
        mov     [si+port.itail], ax
        mov     byte [si+port.ovrn], 0
        call    rx_release
        popf
        ret

; 0Bh: send AL if there is room; AX = 1 if it was taken, else 0.
f_putnowait:
        pushf
        cli
        push    ax
        call    ofree
        test    ax, ax
        pop     ax
        jz      .full
        call    oput
        call    tx_kick
        mov     ax, 1
        popf
        ret
.full:  xor     ax, ax
        popf
        ret

; 0Ch: the next byte without taking it; AX = FFFFh if there is none.
f_peek: pushf
        cli
        mov     ax, [si+port.itail]
        cmp     ax, [si+port.ihead]
        je      .none
        push    bx
        push    di
        mov     di, ax
        mov     bx, [si+port.ibuf]
        mov     al, [bx+di]
        xor     ah, ah
        pop     di
        pop     bx
        popf
        ret
.none:  mov     ax, 0FFFFh
        popf
        ret

; 0Dh: keyboard key without taking it; AX = FFFFh if none.
f_kbdpeek:
        mov     ah, 01h
        int     16h
        jnz     .key
        mov     ax, 0FFFFh
.key:   ret

; 0Eh: wait for a key.
f_kbdwait:
        mov     ah, 00h
        int     16h
        ret

; 0Fh: flow control from AL bits 0, 1 and 3.
f_flow: pushf
        cli
        and     al, FLOW_TX_XON | FLOW_CTS | FLOW_RX_XON
        mov     [si+port.flow], al
        test    al, FLOW_TX_XON
        jnz     .keeptx
        mov     byte [si+port.txoff], 0
.keeptx:
        call    rx_release
        popf
        ret

; 10h: AL bit 0 ^C/^K checking, bit 1 transmitter off; AX = 1 if ^C or ^K
; came in since the last call.
f_ctlc: pushf
        cli
        mov     ah, al
        and     ah, 1
        mov     [si+port.ccheck], ah
        shr     al, 1
        and     al, 1
        mov     [si+port.txstop], al
        xor     ax, ax
        xchg    al, [si+port.ctlc]
        call    tx_kick
        popf
        ret

; 11h: cursor to row DH, column DL.
f_setcur:
        push    ax
        push    bx
        mov     ah, 02h
        xor     bh, bh
        int     10h
        pop     bx
        pop     ax
        ret

; 12h: DH = row, DL = column.
f_getcur:
        push    ax
        push    bx
        push    cx
        mov     ah, 03h
        xor     bh, bh
        int     10h
        pop     cx
        pop     bx
        pop     ax
        push    bp                      ; replace the caller's DX
        mov     bp, sp
        mov     [bp+4], dx
        pop     bp
        ret

; 13h: AL to the screen through DOS, which knows ANSI.
f_ansiout:
        int     29h
        ret

; 14h: watchdog; the emulator is never rebooted, so it is accepted only.
f_watchdog:
        ret

; 15h: AL to the screen through the BIOS.
f_biosout:
        push    ax
        push    bx
        mov     ah, 0Eh
        xor     bx, bx
        int     10h
        pop     bx
        pop     ax
        ret

; 16h: timer chain insertion is not offered.
f_timerchain:
        mov     ax, 0FFFFh
        ret

; 17h: no reboot from a door.
f_reboot:
        ret

; 18h: up to CX bytes into ES:DI without waiting; AX = bytes read.
f_readblk:
        push    cx
        push    di
        pushf
        cli
        cld
        xor     dx, dx
.next:  sti                             ; a window for the line's interrupt
        nop                             ; after every byte: a long block must
        cli                             ; not let the UART's FIFO overflow
        jcxz    .done
        mov     ax, [si+port.ihead]
        cmp     ax, [si+port.itail]
        je      .done
        call    iget
        stosb
        inc     dx
        dec     cx
        jmp     short .next
.done:  mov     ax, dx
        popf
        pop     di
        pop     cx
        ret

; 19h: up to CX bytes from ES:DI into the ring without waiting; AX = bytes
; taken.
f_writeblk:
        push    cx
        push    di
        pushf
        cli
        xor     dx, dx
.next:  sti                             ; the line's interrupt, as in 18h
        nop
        cli
        jcxz    .done
        call    ofree
        test    ax, ax
        jz      .done
        mov     al, [es:di]
        inc     di
        call    oput
        inc     dx
        dec     cx
        jmp     short .next
.done:  call    tx_kick
        mov     ax, dx
        popf
        pop     di
        pop     cx
        ret

; 1Ah: AL = 1 starts a break, 0 ends it.
f_break:
        push    dx
        add     dx, LCR
        mov     ah, al
        in      al, dx
        and     al, ~40h
        test    ah, ah
        jz      .set
        or      al, 40h
.set:   out     dx, al
        pop     dx
        ret

; 1Bh: driver information, at most CX bytes of it into ES:DI; AX = bytes.
INFO_SIZE equ 19
f_info: push    cx
        push    di
        push    si
        sub     sp, INFO_SIZE
        mov     bx, sp
        mov     word [ss:bx], INFO_SIZE
        mov     byte [ss:bx+2], FOSSIL_REV
        mov     byte [ss:bx+3], DRIVER_REV
        mov     word [ss:bx+4], ident
        mov     [ss:bx+6], cs
        mov     word [ss:bx+8], IBUF_SIZE
        pushf
        cli
        call    icount
        neg     ax
        add     ax, IBUF_SIZE-1
        mov     [ss:bx+10], ax
        mov     word [ss:bx+12], OBUF_SIZE
        call    ofree
        mov     [ss:bx+14], ax
        popf
        mov     byte [ss:bx+16], 80
        push    es
        mov     ax, 40h
        mov     es, ax
        mov     al, [es:84h]            ; rows - 1
        pop     es
        inc     al
        cmp     al, 1
        ja      .rows
        mov     al, 25
.rows:  mov     [ss:bx+17], al
        mov     al, [si+port.baud]
        cmp     byte [lockbaud], 0
        je      .baud
        mov     al, 20h                 ; 38400: the fastest the mask can say
.baud:  mov     [ss:bx+18], al
        cmp     cx, INFO_SIZE
        jbe     .len
        mov     cx, INFO_SIZE
.len:   mov     ax, cx
        mov     si, bx
        push    ds
        push    ss
        pop     ds
        cld
        rep     movsb
        pop     ds
        add     sp, INFO_SIZE
        pop     si
        pop     di
        pop     cx
        ret

        align   16
resident_end:
; The rings lie after the resident code, over the installer below.
ring_com1_in    equ     resident_end
ring_com1_out   equ     ring_com1_in + IBUF_SIZE
ring_com2_in    equ     ring_com1_out + OBUF_SIZE
ring_com2_out   equ     ring_com2_in + IBUF_SIZE
rings_end       equ     ring_com2_out + OBUF_SIZE

; ---------------------------------------------------------------------------
install:
        cld
        ; a FOSSIL already on int 14h: nothing to do
        mov     ax, 3514h
        int     21h
        cmp     word [es:bx+6], 1954h
        jne     .fresh
        mov     dx, msg_there
        mov     ah, 09h
        int     21h
        mov     ax, 4C01h
        int     21h
.fresh: mov     word [old14], bx
        mov     word [old14+2], es
        ; command line
        mov     si, 81h
        mov     cl, [80h]
        xor     ch, ch
.arg:   jcxz    .args
        lodsb
        dec     cx
        cmp     al, '/'
        je      .arg
        cmp     al, '-'
        je      .arg
        cmp     al, ' '
        je      .arg
        cmp     al, 9
        je      .arg
        cmp     al, 0Dh
        je      .args
        or      al, 20h
        cmp     al, 'u'
        jne     .usage
        mov     byte [lockbaud], 0
        jmp     short .arg
.usage: mov     dx, msg_usage
        mov     ah, 09h
        int     21h
        mov     ax, 4C02h
        int     21h
.args:  mov     word [com1+port.ibuf], ring_com1_in
        mov     word [com1+port.obuf], ring_com1_out
        mov     word [com2+port.ibuf], ring_com2_in
        mov     word [com2+port.obuf], ring_com2_out
        mov     ax, 350Ch
        int     21h
        mov     word [com1+port.oldirq], bx
        mov     word [com1+port.oldirq+2], es
        mov     ax, 350Bh
        int     21h
        mov     word [com2+port.oldirq], bx
        mov     word [com2+port.oldirq+2], es
        mov     ax, 250Ch
        mov     dx, irq4
        int     21h
        mov     ax, 250Bh
        mov     dx, irq3
        int     21h
        mov     ax, 2514h
        mov     dx, int14
        int     21h
        mov     dx, msg_ok
        mov     ah, 09h
        int     21h
        ; the environment is not needed resident
        mov     es, [2Ch]
        mov     ah, 49h
        int     21h
        mov     dx, (rings_end - $$ + 100h + 15) >> 4
        mov     ax, 3100h
        int     21h

msg_ok          db      'FOSSIL driver (revision 5) installed on COM1 and COM2.', 0Dh, 0Ah, '$'
msg_there       db      'A FOSSIL driver is already installed.', 0Dh, 0Ah, '$'
msg_usage       db      'Usage: FOSSIL [/U]   /U lets function 00h set the rate', 0Dh, 0Ah, '$'

