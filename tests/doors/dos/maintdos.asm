; A DOS maintenance program for the tests: writes TOPTEN.TXT with the line
; "DOS MAINTENANCE" and its command tail, and ends; no screen, no line.
        cpu     8086
        org     100h

        mov     ah, 3Ch
        xor     cx, cx
        mov     dx, name
        int     21h
        jc      .done
        mov     bx, ax
        mov     ah, 40h
        mov     cx, text_len
        mov     dx, text
        int     21h
        mov     ah, 40h
        xor     ch, ch
        mov     cl, [80h]
        mov     dx, 81h
        int     21h
        mov     ah, 40h
        mov     cx, 2
        mov     dx, crlf
        int     21h
        mov     ah, 3Eh
        int     21h
.done:  mov     ax, 4C00h
        int     21h

name:   db      "TOPTEN.TXT", 0
text:   db      "DOS MAINTENANCE:"
text_len equ    $ - text
crlf:   db      13, 10
