; door.asm: the stand-in for the door (ProDOOR), run by the door batch file
; in the node's directory. As a door does at the end of its session, it
; takes PCBOARD.SYS and PCBOARD.DAT from the current directory, locks the
; caller's users record (int 21h/5Ch), reads it, counts 3 files downloaded
; and 1 uploaded into it, sets the page length to 20 (the caller changed it
; in the door), writes it back, unlocks it, and takes 7 minutes off
; PCBOARD.SYS's minutes remaining.
;
;   PRODOOR [/NODE] [/HOLD] [/EXCL]
;   /NODE  also locks the node's record of the node status file (PCBOARD.DAT
;          line 41) for the same time, as PCBoard software does while it
;          changes the node's status
;   /HOLD  holds the locks until a file RELEASE.FLG appears in the current
;          directory (at most 60 s), after creating HELD.FLG there
;   /EXCL  opens the users file deny-all, as a DOS program that keeps other
;          programs out with its sharing mode, and takes no record lock
;
; Return codes: 0 done, 1 a file missing or unreadable, 3 the users record
; locked by another program, 4 the node's record locked by another program.
; A lock refused is reported with the DOS error number.
        cpu 8086
        org 100h
%define STACK_BYTES 1024
%define USERS_LEN 400
%define NODE_LEN 53

section .text
start:
        mov dx, dta
        call start_with_dta
.opt:   call skip_blanks
        mov di, word_buf
        call copy_word
        mov [rest], si
        jcxz .opts_done
        mov si, word_buf
        mov di, opt_node
        call str_ieq
        jne .h
        mov byte [want_node], 1
.h:     mov di, opt_hold
        call str_ieq
        jne .x
        mov byte [want_hold], 1
.x:     mov di, opt_excl
        call str_ieq
        jne .next
        mov byte [want_excl], 1
.next:  mov si, [rest]
        jmp .opt
.opts_done:
        ; PCBOARD.SYS
        mov dx, name_sys
        mov ax, 3D42h
        int 21h
        jc missing_sys
        mov [sys_handle], ax
        mov bx, ax
        mov dx, sys_rec
        mov cx, 128
        mov ah, 3Fh
        int 21h
        jc missing_sys
        ; PCBOARD.DAT lines 29 (users file) and 41 (node status file)
        mov dx, name_dat
        mov ax, 3D40h
        int 21h
        jc missing_dat
        mov bx, ax
        mov dx, dat_buf
        mov cx, 8190
        mov ah, 3Fh
        int 21h
        jc missing_dat
        mov si, dat_buf
        add si, ax
        mov byte [si], 0
        mov ah, 3Eh
        int 21h
        mov cx, 29
        mov di, users_path
        call dat_line
        mov cx, 41
        mov di, node_path
        call dat_line
        ; the users record: (n-1)*400 for 400 bytes
        mov ax, [sys_rec + 23]
        dec ax
        mov cx, USERS_LEN
        mul cx
        mov [users_off], ax
        mov [users_off+2], dx
        mov dx, users_path
        mov ax, 3D42h           ; read-write, deny none
        cmp byte [want_excl], 0
        je .open
        mov ax, 3D12h           ; read-write, deny all
.open:  int 21h
        jc missing_users
        mov [users_handle], ax
        cmp byte [want_excl], 0
        jne .locked
        mov bx, ax
        mov ax, 5C00h
        mov cx, [users_off+2]
        mov dx, [users_off]
        xor si, si
        mov di, USERS_LEN
        int 21h
        jnc .locked
        mov si, text_users_locked
        mov bl, 3
        jmp refused
.locked:
        cmp byte [want_node], 0
        je .hold
        xor ah, ah
        mov al, [sys_rec + 111]
        or al, al
        jnz .n
        inc al
.n:     dec ax
        mov cx, NODE_LEN
        mul cx
        mov [node_off], ax
        mov [node_off+2], dx
        mov dx, node_path
        mov ax, 3D42h
        int 21h
        jc missing_node
        mov [node_handle], ax
        mov bx, ax
        mov ax, 5C00h
        mov cx, [node_off+2]
        mov dx, [node_off]
        xor si, si
        mov di, NODE_LEN
        int 21h
        jnc .hold
        mov si, text_node_locked
        mov bl, 4
        jmp refused
.hold:  cmp byte [want_hold], 0
        je .work
        call hold
.work:  ; read, count, write back
        mov bx, [users_handle]
        call seek_users
        mov dx, users_rec
        mov cx, USERS_LEN
        mov ah, 3Fh
        int 21h
        jc missing_users
        add word [users_rec + 111], 1
        add word [users_rec + 113], 3
        mov byte [users_rec + 110], 20
        call seek_users
        mov dx, users_rec
        mov cx, USERS_LEN
        mov ah, 40h
        int 21h
        jc missing_users
        cmp byte [want_excl], 0
        jne .unlocked
        mov ax, 5C01h
        mov cx, [users_off+2]
        mov dx, [users_off]
        xor si, si
        mov di, USERS_LEN
        int 21h
.unlocked:
        mov bx, [users_handle]
        mov ah, 3Eh
        int 21h
        cmp byte [want_node], 0
        je .sys
        mov bx, [node_handle]
        mov ax, 5C01h
        mov cx, [node_off+2]
        mov dx, [node_off]
        xor si, si
        mov di, NODE_LEN
        int 21h
        mov ah, 3Eh
        int 21h
.sys:   sub word [sys_rec + 109], 7
        mov bx, [sys_handle]
        mov ax, 4200h
        xor cx, cx
        xor dx, dx
        int 21h
        mov dx, sys_rec
        mov cx, 128
        mov ah, 40h
        int 21h
        mov ah, 3Eh
        int 21h
        mov si, text_done
        call print
        mov ax, [sys_rec + 23]
        call print_dec
        mov si, text_name
        call print
        mov dx, users_rec
        mov cx, 25
        mov bx, 1
        mov ah, 40h
        int 21h
        call newline
        mov al, 0
        jmp exit_with

; The lock was refused: the text at SI, the DOS error AX, return code BL.
refused:
        push ax
        call print
        pop ax
        call print_dec
        call newline
        mov al, bl
        jmp exit_with

missing_sys:
        mov si, name_sys
        jmp missing
missing_dat:
        mov si, name_dat
        jmp missing
missing_users:
        mov si, users_path
        jmp missing
missing_node:
        mov si, node_path
missing:
        push si
        mov si, text_missing
        call print
        pop si
        call print
        call newline
        mov al, 1
        jmp exit_with

; Moves the users file (BX) to the caller's record.
seek_users:
        mov ax, 4200h
        mov cx, [users_off+2]
        mov dx, [users_off]
        int 21h
        ret

; Creates HELD.FLG, then waits for RELEASE.FLG (at most about 60 s).
hold:   mov dx, name_held
        xor cx, cx
        mov ah, 3Ch
        int 21h
        jc .wait
        mov bx, ax
        mov ah, 3Eh
        int 21h
.wait:  mov si, text_holding
        call print
        call newline
        mov word [rest], 1200
.poll:  mov dx, name_release
        mov ah, 4Eh
        xor cx, cx
        int 21h
        jnc .done
        mov ah, 86h             ; wait 50 ms
        xor cx, cx
        mov dx, 50000
        int 15h
        dec word [rest]
        jnz .poll
.done:  ret

; Copies line CX of the text in dat_buf (from 1, up to CR or LF) to DI.
dat_line:
        mov si, dat_buf
.skip:  dec cx
        jz .copy
.find:  lodsb
        or al, al
        jz .copy_end
        cmp al, 10
        jne .find
        jmp .skip
.copy:  lodsb
        cmp al, 13
        je .copy_end
        cmp al, 10
        je .copy_end
        or al, al
        jz .copy_end
        stosb
        jmp .copy
.copy_end:
        mov byte [di], 0
        ret

%include "dosrt.inc"

section .data
opt_node:          db "/NODE", 0
opt_hold:          db "/HOLD", 0
opt_excl:          db "/EXCL", 0
name_sys:          db "PCBOARD.SYS", 0
name_dat:          db "PCBOARD.DAT", 0
name_held:         db "HELD.FLG", 0
name_release:      db "RELEASE.FLG", 0
text_missing:      db "door: cannot use ", 0
text_users_locked: db "door: users record locked elsewhere, DOS error ", 0
text_node_locked:  db "door: node record locked elsewhere, DOS error ", 0
text_holding:      db "door: holding the locks", 0
text_done:         db "door: done with users record ", 0
text_name:         db ", ", 0
want_node:         db 0
want_hold:         db 0
want_excl:         db 0

section .bss
rest:         resw 1
sys_handle:   resw 1
users_handle: resw 1
node_handle:  resw 1
users_off:    resw 2
node_off:     resw 2
dta:          resb 128
word_buf:     resb 128
users_path:   resb 128
node_path:    resb 128
sys_rec:      resb 128
users_rec:    resb USERS_LEN
dat_buf:      resb 8192
program_end:
