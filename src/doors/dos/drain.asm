; DRAIN.COM: run after the door, before DOSBox ends, so that the door's last
; output reaches the caller: DOSBox throws away what is still in the
; emulated line when it exits.
;
; Usage: DRAIN n   (n = 1..4)
; With the FOSSIL driver resident (1954h at offset 6 of the int 14h
; handler) first lets it send what its ring still holds (function 08h).
; Then waits until the 8250 of COM n has sent everything (LSR bit 6, TEMT),
; at most 5 s, then three timer ticks more for the emulated modem to pass it to
; its socket. Then records in D:\CARRIER.END whether carrier (MSR bit 7) was
; still on: "1", or "0" when the door let the line go, which the board takes
; as the door hanging up.
        cpu     8086
        org     100h

        mov     si, 81h
.skip:  lodsb
        cmp     al, ' '
        je      .skip
        sub     al, '1'
        cmp     al, 3
        ja      done
        xor     ah, ah
        mov     bx, ax
        shl     bx, 1
        mov     bx, [bases + bx]

        push    es
        xor     dx, dx
        mov     es, dx
        les     di, [es:14h * 4]
        cmp     word [es:di + 6], 1954h
        pop     es
        jne     .uart
        push    bx
        mov     dl, [si - 1]
        sub     dl, '1'
        xor     dh, dh
        mov     ah, 08h
        int     14h
        pop     bx

.uart:  lea     dx, [bx + 5]
        call    ticks
        mov     cx, ax
.wait:  in      al, dx
        test    al, 40h
        jnz     .sent
        call    ticks
        sub     ax, cx
        cmp     ax, 91
        jb      .wait
.sent:  call    ticks
        mov     cx, ax
.settle:
        call    ticks
        sub     ax, cx
        cmp     ax, 3
        jb      .settle

        lea     dx, [bx + 6]
        in      al, dx
        test    al, 80h
        jz      .write
        mov     byte [state], '1'
.write: mov     ah, 3Ch
        xor     cx, cx
        mov     dx, report
        int     21h
        jc      done
        mov     bx, ax
        mov     ah, 40h
        mov     cx, 1
        mov     dx, state
        int     21h
        mov     ah, 3Eh
        int     21h
done:   mov     ax, 4C00h
        int     21h

ticks:  push    ds
        xor     ax, ax
        mov     ds, ax
        mov     ax, [46Ch]
        pop     ds
        ret

bases:  dw      3F8h, 2F8h, 3E8h, 2E8h
report: db      "D:\CARRIER.END", 0
state:  db      '0'
