; A stand-in for ZZT.EXE under DOSBox, assembled with nasm -f bin. It is a .COM image: DOS
; tells the two kinds apart by the header, not the name, so it runs as ZZT.EXE too.
;
; It does what ZZT 3.2 does with a world named on its command line, as far as a test can see:
; it reads only that world's header (ZZT loads just the title board of it), takes the name
; stored there, and loads "<stored name>.ZZT" from the current directory, as ZZT does when P is
; pressed. It writes what it loaded (the 64 bytes after the header) to LOADED.TXT, or
; "DOS Error" when that file cannot be opened, and saves a game: SAVED.SAV, holding the same
; bytes. A loaded world whose bytes after the header begin with "!" is changed, as the editor
; saves one: "played" is appended to it. Exits with status 0 (1 when a file cannot be written).
        org     0x100

TAIL            equ     0x81            ; the command tail, ended by a carriage return
HEADER_SIZE     equ     0x32
NAME_LENGTH     equ     0x1D
NAME            equ     0x1E
NAME_CAPACITY   equ     20
BODY_SIZE       equ     64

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

        mov     ax, 0x3D00              ; the named world, for its header only
        int     0x21
        jc      dos_error
        mov     bx, ax
        mov     ah, 0x3F
        mov     cx, HEADER_SIZE
        mov     dx, header
        int     0x21
        jc      dos_error
        push    ax
        mov     ah, 0x3E
        int     0x21
        pop     ax
        cmp     ax, HEADER_SIZE
        jb      dos_error

        mov     si, header + NAME       ; "<stored name>.ZZT"
        mov     di, reload
        xor     ch, ch
        mov     cl, [header + NAME_LENGTH]
        cmp     cl, NAME_CAPACITY
        jbe     copy_name
        mov     cl, NAME_CAPACITY
copy_name:
        rep movsb
        mov     si, extension
        mov     cx, extension_length
        rep movsb

        mov     ax, 0x3D02              ; the reload, for reading and writing
        mov     dx, reload
        int     0x21
        jc      dos_error
        mov     bx, ax
        mov     ax, 0x4200              ; past the header
        xor     cx, cx
        mov     dx, HEADER_SIZE
        int     0x21
        jc      failed
        mov     ah, 0x3F
        mov     cx, BODY_SIZE
        mov     dx, body
        int     0x21
        jc      failed
        mov     [body_length], ax
        test    ax, ax
        jz      loaded
        cmp     byte [body], '!'
        jne     loaded
        mov     ax, 0x4202              ; the editor saves the world
        xor     cx, cx
        xor     dx, dx
        int     0x21
        jc      failed
        mov     ah, 0x40
        mov     cx, played_length
        mov     dx, played
        int     0x21
        jc      failed
loaded:
        mov     ah, 0x3E
        int     0x21
        mov     dx, loaded_name
        call    write_body
        mov     dx, saved_name
        call    write_body
done:
        mov     ax, 0x4C00
        int     0x21

dos_error:
        mov     si, error_text
        mov     di, body
        mov     cx, error_length
        mov     [body_length], cx
        rep movsb
        mov     dx, loaded_name
        call    write_body
        jmp     done

; Creates the file named at DX and writes the body to it.
write_body:
        mov     ah, 0x3C
        xor     cx, cx
        int     0x21
        jc      failed
        mov     bx, ax
        mov     ah, 0x40
        mov     cx, [body_length]
        mov     dx, body
        int     0x21
        jc      failed
        mov     ah, 0x3E
        int     0x21
        ret

failed:
        mov     ax, 0x4C01
        int     0x21

extension       db      '.ZZT', 0
extension_length equ    $ - extension
loaded_name     db      'LOADED.TXT', 0
saved_name      db      'SAVED.SAV', 0
error_text      db      'DOS Error'
error_length    equ     $ - error_text
played          db      'played', 10
played_length   equ     $ - played

        section .bss
header          resb    HEADER_SIZE
reload          resb    NAME_CAPACITY + extension_length
body            resb    BODY_SIZE
body_length     resw    1
