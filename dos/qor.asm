; Development stand-in for the lobby program QOR.COM.
; It says what it is and ends with errorlevel 7, which makes QORRUN.BAT stop instead of starting
; the lobby again, so a development build can run PLAY end to end without the real Hall.
        org 0x100

        mov dx, message
        mov ah, 0x09            ; print the $-terminated text
        int 0x21
        mov ax, 0x4C07          ; end with errorlevel 7
        int 0x21

message db "QOR.COM: development stand-in for the Hall, not the real lobby program.", 13, 10, "$"
