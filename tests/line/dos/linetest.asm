; linetest.asm: a DOS stand-in for the board's side of the caller's line,
; started by the emulator as its shell. It runs the steps of C:\LINETEST.TXT,
; one a line, and writes what it saw to C:\LINETEST.LOG:
;   S text    sends the text to COM1 (int 14h), then CR LF
;   R ticks   receives from COM1 for that many timer ticks (18.2 a second);
;             logs "R:" and the bytes received, then CR LF
;   U tail    runs C:\UNIX.COM with the tail (the door batch file's UNIX line)
;   C         logs "DCD=1" or "DCD=0", the carrier as COM1's modem status shows it
;   Q         ends the emulator (int 0E6h, AX=0FFFFh)
; Assemble: nasm -f bin -o COMMAND.COM linetest.asm
        org 100h
        cpu 8086

start:
        mov sp, stack_top
        ; Give back the memory past the stack so that EXEC has room.
        mov bx, (stack_top - start + 100h + 15) / 16
        mov ah, 4Ah
        int 21h
        ; COM1 at 9600 bit/s, 8N1; DTR and RTS up.
        mov ax, 00E3h
        xor dx, dx
        int 14h
        ; The log.
        mov dx, log_name
        xor cx, cx
        mov ah, 3Ch
        int 21h
        jc quit
        mov [log_handle], ax
        ; The steps.
        mov dx, steps_name
        mov ax, 3D00h
        int 21h
        jc quit
        mov bx, ax
        mov dx, steps
        mov cx, steps_size - 1
        mov ah, 3Fh
        int 21h
        jc quit
        mov si, steps
        add si, ax
        mov byte [si], 0
        mov ah, 3Eh
        int 21h
        mov si, steps

next_step:
        mov al, [si]
        or al, al
        jz quit
        cmp al, 'S'
        je step_send
        cmp al, 'R'
        je step_receive
        cmp al, 'U'
        je step_unix
        cmp al, 'C'
        je step_carrier
        cmp al, 'Q'
        je quit
skip_line:
        mov al, [si]
        or al, al
        jz quit
        inc si
        cmp al, 10
        jne skip_line
        jmp next_step

; S text
step_send:
        add si, 2
.ch:    mov al, [si]
        cmp al, 13
        je .end
        cmp al, 10
        je .end
        or al, al
        jz .end
        call com_put
        inc si
        jmp .ch
.end:   mov al, 13
        call com_put
        mov al, 10
        call com_put
        jmp skip_line

; R ticks
step_receive:
        add si, 2
        call read_number
        mov [ticks], ax
        mov dx, r_text
        mov cx, 2
        call log_write
        push es
        mov ax, 40h
        mov es, ax
        mov bx, [es:6Ch]
        mov [started], bx
.poll:  mov ah, 3
        xor dx, dx
        int 14h
        test ah, 1
        jz .idle
        mov ah, 2
        xor dx, dx
        int 14h
        mov [byte_buf], al
        mov dx, byte_buf
        mov cx, 1
        call log_write
        jmp .poll
.idle:  mov ax, [es:6Ch]
        sub ax, [started]
        cmp ax, [ticks]
        jb .poll
        pop es
        call log_newline
        jmp skip_line

; U tail
step_unix:
        inc si
        mov di, tail + 1
        xor cx, cx
.ch:    mov al, [si]
        cmp al, 13
        je .end
        cmp al, 10
        je .end
        or al, al
        jz .end
        mov [di], al
        inc di
        inc si
        inc cx
        cmp cx, 126
        jb .ch
.end:   mov byte [di], 13
        mov [tail], cl
        push si
        mov [exec_tail + 2], cs
        mov [exec_fcb1 + 2], cs
        mov [exec_fcb2 + 2], cs
        mov [saved_sp], sp
        mov dx, unix_name
        mov bx, exec_block
        mov ax, 4B00h
        int 21h
        cli
        mov ax, cs
        mov ss, ax
        mov sp, [saved_sp]
        sti
        mov ds, ax
        mov es, ax
        pop si
        jmp skip_line

; C
step_carrier:
        mov ah, 3
        xor dx, dx
        int 14h
        mov dx, dcd0_text
        test al, 80h
        jz .log
        mov dx, dcd1_text
.log:   mov cx, 5
        call log_write
        call log_newline
        jmp skip_line

quit:
        mov bx, [log_handle]
        or bx, bx
        jz .end
        mov ah, 3Eh
        int 21h
.end:   mov ax, 0FFFFh
        int 0E6h
        mov ax, 4C00h
        int 21h

; Sends AL to COM1.
com_put:
        push dx
        push ax
        mov ah, 1
        xor dx, dx
        int 14h
        pop ax
        pop dx
        ret

; Writes CX bytes at DX to the log.
log_write:
        push ax
        push bx
        mov bx, [log_handle]
        mov ah, 40h
        int 21h
        pop bx
        pop ax
        ret

log_newline:
        push dx
        push cx
        mov dx, crlf
        mov cx, 2
        call log_write
        pop cx
        pop dx
        ret

; The decimal number at SI into AX; SI past it.
read_number:
        xor ax, ax
.d:     mov bl, [si]
        cmp bl, '0'
        jb .done
        cmp bl, '9'
        ja .done
        mov cx, 10
        mul cx
        sub bl, '0'
        xor bh, bh
        add ax, bx
        inc si
        jmp .d
.done:  ret

log_name   db 'C:\LINETEST.LOG', 0
steps_name db 'C:\LINETEST.TXT', 0
unix_name  db 'C:\UNIX.COM', 0
r_text     db 'R:'
dcd0_text  db 'DCD=0'
dcd1_text  db 'DCD=1'
crlf       db 13, 10
log_handle dw 0
ticks      dw 0
started    dw 0
saved_sp   dw 0
byte_buf   db 0
exec_block dw 0
exec_tail  dw tail, 0
exec_fcb1  dw fcb, 0
exec_fcb2  dw fcb, 0
fcb        times 37 db 0
tail       times 128 db 0
steps_size equ 2048
steps      times steps_size db 0
           times 512 db 0
stack_top:
