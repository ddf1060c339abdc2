; bbs.asm: the stand-in for the DOS BBS of a node. Like a BBS whose caller
; picked the door, it writes the drop file (a copy of a prepared one),
; tells the caller on COM1 that the door starts when the node has a COM1,
; runs the door batch file through the shell (COMSPEC, else COMMAND.COM on
; dosemu2's shell drive) with /C, and takes the line back afterwards. It
; never closes or resets the port between the two messages: the line stays
; the BBS's while the door runs.
;
;   BBS TEMPLATE DROPFILE DOORBATCH
        cpu 8086
        org 100h
%define STACK_BYTES 1024

section .text
start:
        call shrink_memory
        call tail_asciz
        call skip_blanks
        mov di, template
        call copy_word
        jcxz usage
        call skip_blanks
        mov di, drop_file
        call copy_word
        jcxz usage
        call skip_blanks
        mov di, door_batch
        call copy_word
        jcxz usage
        call write_drop_file
        mov si, text_to_door
        call tell_caller
        mov si, text_running
        call print
        mov si, door_batch
        call print
        call newline
        call find_shell
        ; the shell's tail: " /C " + door batch
        mov si, text_slash_c
        mov di, shell_tail
        call copy_z
        mov si, door_batch
        call copy_z
        mov dx, shell_path
        mov si, shell_tail
        call run_program
        jc no_shell
        mov [door_level], al
        mov si, text_back
        call print
        xor ah, ah
        mov al, [door_level]
        call print_dec
        call newline
        mov si, text_to_bbs
        call tell_caller
        mov al, 0
        jmp exit_with
no_shell:
        mov si, text_no_shell
        call print
        mov si, shell_path
        call print
        call newline
        mov al, 3
        jmp exit_with
usage:  mov si, text_usage
        call print
        call newline
        mov al, 1
        jmp exit_with

; Copies the ASCIZ text at SI to DI; DI ends on its NUL.
copy_z: lodsb
        stosb
        or al, al
        jnz copy_z
        dec di
        ret

; Copies the template to the drop file; ends the program when it cannot.
write_drop_file:
        mov dx, template
        mov ax, 3D00h
        int 21h
        jc .fail
        mov [in_handle], ax
        mov dx, drop_file
        mov cx, 0
        mov ah, 3Ch
        int 21h
        jc .fail
        mov [out_handle], ax
.copy:  mov bx, [in_handle]
        mov dx, copy_buf
        mov cx, 512
        mov ah, 3Fh
        int 21h
        jc .fail
        or ax, ax
        jz .done
        mov cx, ax
        mov bx, [out_handle]
        mov ah, 40h
        int 21h
        jc .fail
        jmp .copy
.done:  mov bx, [in_handle]
        mov ah, 3Eh
        int 21h
        mov bx, [out_handle]
        mov ah, 3Eh
        int 21h
        ret
.fail:  mov si, text_no_drop
        call print
        mov si, drop_file
        call print
        call newline
        mov al, 2
        jmp exit_with

; Sends the ASCIZ text at SI to COM1 through the BIOS, when there is a COM1.
tell_caller:
        push es
        mov ax, 40h
        mov es, ax
        mov ax, [es:0]
        pop es
        or ax, ax
        jz .done
        cmp byte [port_ready], 0
        jne .send
        mov ah, 0
        mov al, 0E3h            ; 9600 bits/s, no parity, 1 stop bit, 8 bits
        mov dx, 0
        int 14h
        mov byte [port_ready], 1
.send:  lodsb
        or al, al
        jz .done
        mov ah, 1
        mov dx, 0
        int 14h
        jmp .send
.done:  ret

; shell_path = COMSPEC, else the shell drive's COMMAND.COM.
find_shell:
        mov si, name_comspec
        mov di, shell_path
        call getenv
        jnc .done
        mov si, name_shelldrv
        mov di, shell_path
        call getenv
        jnc .drive
        mov byte [shell_path], 'C'
.drive: mov si, text_command_com
        mov di, shell_path + 1
        call copy_z
.done:  ret

%include "dosrt.inc"

section .data
text_usage:       db "usage: BBS TEMPLATE DROPFILE DOORBATCH", 0
text_no_drop:     db "BBS: cannot write the drop file ", 0
text_running:     db "BBS: running the door batch ", 0
text_back:        db "BBS: back from the door, errorlevel ", 0
text_no_shell:    db "BBS: cannot start the shell ", 0
text_to_door:     db "BBS: to the door", 13, 10, 0
text_to_bbs:      db "BBS: back in the BBS", 13, 10, 0
text_slash_c:     db " /C ", 0
text_command_com: db ":\COMMAND.COM", 0
name_comspec:     db "COMSPEC", 0
name_shelldrv:    db "SHELLDRV", 0
port_ready:       db 0

section .bss
door_level:  resb 1
in_handle:   resw 1
out_handle:  resw 1
template:    resb 128
drop_file:   resb 128
door_batch:  resb 128
shell_path:  resb 128
shell_tail:  resb 256
copy_buf:    resb 512
program_end:
