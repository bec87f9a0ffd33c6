; RUN.COM: starts the door with the board's command line exactly as given.
;
; The door's command line comes from the caller's data (the second game
; gets his names), so it must not pass through the DOS shell, where
; '>', '<', '|' and '%' would redirect output or expand variables. The board
; writes D:\RUN.DAT instead: the program's path, zero-ended, then the
; command tail as DOS keeps it in the PSP (a length byte, the text, CR).
; RUN.COM gives its memory back, starts the program with int 21h 4B00h and
; ends with the program's exit code (255 when it could not be started).
        cpu     8086
        org     100h

        mov     sp, stack_top
        mov     bx, (stack_top - $$ + 100h + 15) / 16
        mov     ah, 4Ah             ; keep only this program's memory
        int     21h
        jc      fail

        mov     ax, 3D00h
        mov     dx, data_name
        int     21h
        jc      fail
        mov     bx, ax
        mov     ah, 3Fh
        mov     cx, data_size
        mov     dx, data
        int     21h
        pushf
        push    ax
        mov     ah, 3Eh
        int     21h
        pop     cx                  ; bytes read
        popf
        jc      fail

        ; data: path, 0, length, text, CR.
        mov     di, data
        mov     al, 0
        mov     bx, cx
        repne   scasb
        jne     fail
        mov     [block + 2], di     ; the tail's offset
        lea     si, [di - data]     ; bytes used by the path
        sub     bx, si
        jbe     fail
        mov     al, [di]
        cmp     al, 126
        ja      fail
        xor     ah, ah
        add     ax, 2
        cmp     bx, ax
        jb      fail

        mov     [block + 4], cs
        mov     [block + 8], cs
        mov     [block + 12], cs
        mov     [saved_sp], sp
        mov     ax, 4B00h
        mov     dx, data
        push    cs
        pop     es
        mov     bx, block
        int     21h
        cli
        mov     ax, cs
        mov     ss, ax
        mov     sp, [cs:saved_sp]
        sti
        push    cs
        pop     ds
        push    cs
        pop     es
        jc      fail
        mov     ah, 4Dh
        int     21h
        mov     ah, 4Ch
        int     21h
fail:   mov     ax, 4CFFh
        int     21h

data_name:  db      "D:\RUN.DAT", 0
; Exec parameter block: environment (0 = a copy of ours), command tail,
; two FCBs (the blank ones of our own PSP).
block:      dw      0, 0, 0, 5Ch, 0, 6Ch, 0
saved_sp:   dw      0

data_size   equ     256
data:       times data_size db 0
            times 256 db 0
stack_top:
