; A stand-in for ZZT.EXE under DOSBox, assembled with nasm -f bin. It is a .COM image: DOS
; tells the two kinds apart by the header, not the name, so it runs as ZZT.EXE too.
;
; It writes its command tail, as DOS handed it over, to TAIL.TXT in the current directory,
; then appends "played" to the file its first word names, as a played world changes, and
; exits with status 0 (1 when a file cannot be written).
        org     0x100

TAIL_LENGTH     equ     0x80            ; in the program segment prefix
TAIL            equ     0x81            ; ended by a carriage return

        mov     ah, 0x3C                ; create TAIL.TXT
        xor     cx, cx
        mov     dx, log_name
        int     0x21
        jc      failed
        mov     bx, ax
        mov     ah, 0x40                ; write the tail
        xor     ch, ch
        mov     cl, [TAIL_LENGTH]
        mov     dx, TAIL
        int     0x21
        jc      failed
        mov     ah, 0x3E                ; close
        int     0x21

        mov     si, TAIL                ; the first word: skip blanks, end at a blank or CR
skip_blanks:
        lodsb
        cmp     al, ' '
        je      skip_blanks
        dec     si
        mov     dx, si
find_end:
        lodsb
        cmp     al, ' '
        ja      find_end
        dec     si
        cmp     si, dx
        je      done                    ; no world given
        mov     byte [si], 0

        mov     ax, 0x3D01              ; open the world for writing
        int     0x21
        jc      failed
        mov     bx, ax
        mov     ax, 0x4202              ; to its end
        xor     cx, cx
        xor     dx, dx
        int     0x21
        jc      failed
        mov     ah, 0x40
        mov     cx, played_length
        mov     dx, played
        int     0x21
        jc      failed
        mov     ah, 0x3E
        int     0x21
done:
        mov     ax, 0x4C00
        int     0x21
failed:
        mov     ax, 0x4C01
        int     0x21

log_name        db      'TAIL.TXT', 0
played          db      'played', 10
played_length   equ     $ - played
