; Development stand-in for the account and picture set-up program QORSETUP.COM.
; It says what it is and ends with errorlevel 0.
        org 0x100

        mov dx, message
        mov ah, 0x09            ; print the $-terminated text
        int 0x21
        mov ax, 0x4C00          ; end with errorlevel 0
        int 0x21

message db "QORSETUP.COM: development stand-in for the set-up program, not the real one.", 13, 10, "$"
