; shell.asm: the stand-in for COMMAND.COM that dosemu2 starts as its shell
; (DOSEMU2_COMCOM_DIR names its directory). It runs batch files the way a
; DOS board's batch files are written: one command a line, @, labels and
; GOTO, IF [NOT] EXIST / IF [NOT] ERRORLEVEL, CALL, ECHO, REM, CD, DEL,
; drive changes, EXIT, and programs found in the current directory, then
; in the PATH directories, then in dosemu2's own command directory (the
; directory dosemu2's start-up batch puts first on the path, where UNIX.COM
; lives). A batch file started without CALL ends the one that started it.
;
;   COMMAND /C LINE   runs one command line (a BBS starting its door batch);
;                     the return code is the last command's ERRORLEVEL
;   COMMAND /P ...    the first shell: runs C:\AUTOEXEC.BAT, then ends dosemu2
;                     with the last ERRORLEVEL as its exit status
;
; A program's command tail is the rest of the line after its name, cut at
; 126 bytes as DOS cuts it. Nothing else of a DOS shell is there: no
; %variables%, no redirection, no pipes.
        cpu 8086
        org 100h
%define STACK_BYTES 2048
%define LINE_MAX 255

section .text
start:
        mov dx, dta
        call start_with_dta
.scan:  mov al, [si]
        or al, al
        jz .no_c
        cmp al, '/'
        jne .next
        mov al, [si+1]
        call upcase
        cmp al, 'C'
        je .run_c
        cmp al, 'P'
        jne .next
        mov byte [permanent], 1
.next:  inc si
        jmp .scan
.run_c: add si, 2
        mov di, line_buf
        call copy_line
        mov si, line_buf
        call exec_line
        mov al, [errorlevel]
        jmp exit_with
.no_c:  cmp byte [permanent], 0
        je .leave
        mov dx, autoexec_name
        call file_found
        jc .end_emu
        mov si, autoexec_name
        call run_batch
.end_emu:
        xor bh, bh              ; dosemu2's exit status: the last ERRORLEVEL
        mov bl, [errorlevel]
        mov ax, 0FFFFh
        int 0E6h
.leave: mov al, 0
        jmp exit_with

; Copies the ASCIZ text at SI to DI (at most LINE_MAX bytes).
copy_line:
        push cx
        mov cx, LINE_MAX
.ch:    lodsb
        or al, al
        jz .end
        stosb
        loop .ch
.end:   mov byte [di], 0
        pop cx
        ret

; Runs one command line at SI (ASCIZ; the buffer may be changed).
exec_line:
        call skip_blanks
        cmp byte [si], '@'
        jne .not_at
        inc si
        call skip_blanks
.not_at:
        mov al, [si]
        or al, al
        jz .ret
        cmp al, ':'
        je .ret
        mov di, word_buf
        call copy_word
        ; X: changes the drive
        cmp cx, 2
        jne .internal
        cmp byte [word_buf+1], ':'
        jne .internal
        mov al, [word_buf]
        call upcase
        sub al, 'A'
        mov dl, al
        mov ah, 0Eh
        int 21h
        ret
.internal:
        mov bx, commands
.try:   mov di, [bx]
        or di, di
        jz .external
        push si
        mov si, word_buf
        call str_ieq
        pop si
        je .found
        add bx, 4
        jmp .try
.found: jmp [bx+2]
.external:
        jmp exec_external
.ret:   ret

commands:
        dw name_rem, do_rem
        dw name_echo, do_echo
        dw name_goto, do_goto
        dw name_if, do_if
        dw name_cd, do_cd
        dw name_chdir, do_cd
        dw name_del, do_del
        dw name_erase, do_del
        dw name_call, do_call
        dw name_exit, do_exit
        dw 0, 0

do_rem: ret

do_echo:
        cmp byte [si], ' '
        jne .text
        inc si
.text:  push si
        call skip_blanks
        mov di, word_off
        call str_ieq
        je .off
        mov di, word_on
        call str_ieq
        je .on
        cmp byte [si], 0
        pop si
        je .state
        call print
        jmp newline
.off:   pop si
        mov byte [echo_on], 0
        ret
.on:    pop si
        mov byte [echo_on], 1
        ret
.state: mov si, text_echo_off
        cmp byte [echo_on], 0
        je .say
        mov si, text_echo_on
.say:   call print
        jmp newline

do_goto:
        call skip_blanks
        cmp byte [si], ':'
        jne .word
        inc si
.word:  mov di, goto_label
        call copy_word
        mov byte [goto_pending], 1
        ret

do_if:
        mov byte [if_negate], 0
        call skip_blanks
        mov di, word_buf
        call copy_word
        push si
        mov si, word_buf
        mov di, word_not
        call str_ieq
        pop si
        jne .kind
        mov byte [if_negate], 1
        call skip_blanks
        mov di, word_buf
        call copy_word
.kind:  push si
        mov si, word_buf
        mov di, word_exist
        call str_ieq
        pop si
        je .exist
        push si
        mov si, word_buf
        mov di, word_errorlevel
        call str_ieq
        pop si
        je .level
        mov si, text_syntax
        call print
        jmp newline
.exist: call skip_blanks
        mov di, path_buf
        call copy_word
        mov dx, path_buf
        call file_found
        mov al, 0
        jc .test
        mov al, 1
        jmp .test
.level: call skip_blanks
        xor bx, bx              ; the number
.digit: mov al, [si]
        cmp al, '0'
        jb .compare
        cmp al, '9'
        ja .compare
        sub al, '0'
        xor ah, ah
        push ax
        mov ax, 10
        mul bx
        pop bx
        add bx, ax
        inc si
        jmp .digit
.compare:
        mov al, 0
        xor ah, ah
        mov ah, [errorlevel]
        cmp ah, bl
        jb .test
        mov al, 1
.test:  xor al, [if_negate]
        jz .no
        jmp exec_line
.no:    ret

do_cd:  call skip_blanks
        mov di, path_buf
        call copy_word
        jcxz .done
        mov dx, path_buf
        mov ah, 3Bh
        int 21h
        jnc .done
        mov si, text_bad_dir
        call print
        call newline
.done:  ret

do_del: call skip_blanks
        mov di, path_buf
        call copy_word
        mov dx, path_buf
        mov ah, 41h
        int 21h
        jnc .done
        mov si, text_no_file
        call print
        call newline
.done:  ret

do_call:
        mov byte [in_call], 1
        call exec_line
        mov byte [in_call], 0
        ret

do_exit:
        mov byte [exit_pending], 1
        ret

; CF clear when a file matches the ASCIZ name at DX (wildcards allowed).
file_found:
        push ax
        push cx
        mov ah, 4Eh
        mov cx, 0
        int 21h
        pop cx
        pop ax
        ret

; Runs the program named in word_buf with the rest of the line (SI) as its
; command tail; a .BAT file runs as a batch file.
exec_external:
        mov [tail_start], si
        ; a name with a drive or a directory is looked for there only
        mov byte [has_dir], 0
        mov byte [has_ext], 0
        mov bx, word_buf
.look:  mov al, [bx]
        or al, al
        jz .looked
        cmp al, '.'
        jne .sep
        mov byte [has_ext], 1
.sep:   cmp al, '\'
        je .dir
        cmp al, ':'
        jne .nextc
.dir:   mov byte [has_dir], 1
        mov byte [has_ext], 0
.nextc: inc bx
        jmp .look
.looked:
        mov byte [dir_buf], 0
        call try_dir
        jnc .run
        cmp byte [has_dir], 0
        jne .not_found
        mov si, name_path
        mov di, env_buf
        call getenv
        jc .emu_dir
        mov si, env_buf
.entry: cmp byte [si], 0
        je .emu_dir
        mov di, dir_buf
.ech:   lodsb
        cmp al, ';'
        je .eend
        or al, al
        jz .elast
        stosb
        jmp .ech
.elast: dec si
.eend:  mov byte [di], 0
        push si
        call try_dir
        pop si
        jnc .run
        jmp .entry
.emu_dir:
        mov si, name_dosemudrv
        mov di, env_buf
        call getenv
        jc .not_found
        mov al, [env_buf]
        mov di, dir_buf
        stosb
        mov si, emu_dir_tail
        call copy_line
        call try_dir
        jnc .run
.not_found:
        mov si, text_bad_command
        call print
        call newline
        ret
.run:   ; prog_path names the file; a batch file by its extension
        mov si, prog_path
.end:   lodsb
        or al, al
        jnz .end
        sub si, 5
        mov di, ext_bat
        call str_ieq
        jne exec_program
        mov al, [in_call]
        push ax
        mov byte [in_call], 0
        mov si, prog_path
        mov di, batch_name
        call copy_line
        mov si, batch_name
        call run_batch
        pop ax
        or al, al
        jnz .called
        mov byte [batch_stop], 1
.called:
        ret

; prog_path = dir_buf + "\" + word_buf (+ .COM, .EXE or .BAT when the name
; has no extension) for the first that exists; CF set when none does.
try_dir:
        cmp byte [has_ext], 0
        je .exts
        xor bx, bx
        call candidate
        ret
.exts:  mov bx, ext_com
        call candidate
        jnc .ret
        mov bx, ext_exe
        call candidate
        jnc .ret
        mov bx, ext_bat
        call candidate
.ret:   ret

; Builds prog_path from dir_buf, word_buf and the extension at BX (0: none)
; and tests it.
candidate:
        mov si, dir_buf
        mov di, prog_path
        call copy_line
        cmp di, prog_path
        je .name
        mov al, [di-1]
        cmp al, '\'
        je .name
        cmp al, ':'
        je .name
        mov al, '\'
        stosb
.name:  mov si, word_buf
        call copy_line
        or bx, bx
        jz .test
        mov si, bx
        call copy_line
.test:  mov dx, prog_path
        jmp file_found

; Runs prog_path with the command tail at [tail_start]; sets errorlevel.
exec_program:
        mov dx, prog_path
        mov si, [tail_start]
        call run_program
        jnc .ran
        mov si, text_cannot_run
        call print
        mov si, prog_path
        call print
        jmp newline
.ran:   mov [errorlevel], al
        ret

; Runs the batch file named by the ASCIZ text at SI.
run_batch:
        push word [batch_base]
        push word [batch_len]
        push word [batch_pos]
        mov dx, si
        mov ax, 3D00h
        int 21h
        jnc .opened
        mov si, text_no_batch
        call print
        call newline
        jmp .restore
.opened:
        mov bx, ax
        mov dx, [heap_ptr]
        mov cx, heap_end
        sub cx, dx
        dec cx
        mov ah, 3Fh
        int 21h
        jnc .read
        xor ax, ax
.read:  mov [batch_len], ax
        mov ah, 3Eh
        int 21h
        mov ax, [heap_ptr]
        mov [batch_base], ax
        add ax, [batch_len]
        inc ax
        mov [heap_ptr], ax
        mov word [batch_pos], 0
.line:  cmp byte [exit_pending], 0
        jne .done
        cmp byte [batch_stop], 0
        jne .done
        call next_line
        jc .done
        cmp byte [echo_on], 0
        je .quiet
        mov si, line_buf
        call skip_blanks
        cmp byte [si], '@'
        je .quiet
        cmp byte [si], ':'
        je .quiet
        mov si, line_buf
        call print
        call newline
.quiet: mov si, line_buf
        call exec_line
        cmp byte [goto_pending], 0
        je .line
        mov byte [goto_pending], 0
        mov word [batch_pos], 0
.seek:  call next_line
        jc .no_label
        mov si, line_buf
        call skip_blanks
        cmp byte [si], ':'
        jne .seek
        inc si
        mov di, word_buf
        call copy_word
        mov si, word_buf
        mov di, goto_label
        call str_ieq
        jne .seek
        jmp .line
.no_label:
        mov si, text_no_label
        call print
        mov si, goto_label
        call print
        call newline
.done:  mov byte [batch_stop], 0
        mov ax, [batch_base]
        mov [heap_ptr], ax
.restore:
        pop word [batch_pos]
        pop word [batch_len]
        pop word [batch_base]
        ret

; The batch file's next line into line_buf; CF set at its end (or Ctrl-Z).
next_line:
        mov si, [batch_base]
        mov bx, si
        add bx, [batch_len]         ; end
        add si, [batch_pos]
        cmp si, bx
        jae .eof
        cmp byte [si], 1Ah
        je .eof
        mov di, line_buf
        xor cx, cx
.ch:    cmp si, bx
        jae .end
        lodsb
        cmp al, 13
        je .cr
        cmp al, 10
        je .end
        cmp al, 1Ah
        je .ctlz
        cmp cx, LINE_MAX
        je .ch
        stosb
        inc cx
        jmp .ch
.ctlz:  dec si
        jmp .end
.cr:    cmp si, bx
        jae .end
        cmp byte [si], 10
        jne .end
        inc si
.end:   mov byte [di], 0
        sub si, [batch_base]
        mov [batch_pos], si
        clc
        ret
.eof:   stc
        ret

%include "dosrt.inc"

section .data
autoexec_name:   db "C:\AUTOEXEC.BAT", 0
name_rem:        db "REM", 0
name_echo:       db "ECHO", 0
name_goto:       db "GOTO", 0
name_if:         db "IF", 0
name_cd:         db "CD", 0
name_chdir:      db "CHDIR", 0
name_del:        db "DEL", 0
name_erase:      db "ERASE", 0
name_call:       db "CALL", 0
name_exit:       db "EXIT", 0
name_path:       db "PATH", 0
name_dosemudrv:  db "DOSEMUDRV", 0
emu_dir_tail:    db ":\DOSEMU", 0
word_off:        db "OFF", 0
word_on:         db "ON", 0
word_not:        db "NOT", 0
word_exist:      db "EXIST", 0
word_errorlevel: db "ERRORLEVEL", 0
ext_com:         db ".COM", 0
ext_exe:         db ".EXE", 0
ext_bat:         db ".BAT", 0
text_echo_on:    db "ECHO is on", 0
text_echo_off:   db "ECHO is off", 0
text_syntax:     db "Syntax error", 0
text_bad_dir:    db "Invalid directory", 0
text_no_file:    db "File not found", 0
text_bad_command: db "Bad command or file name", 0
text_cannot_run: db "Cannot run ", 0
text_no_batch:   db "Batch file missing", 0
text_no_label:   db "Label not found: ", 0
echo_on:         db 1
heap_ptr:        dw heap

section .bss
permanent:    resb 1
errorlevel:   resb 1
if_negate:    resb 1
goto_pending: resb 1
in_call:      resb 1
batch_stop:   resb 1
exit_pending: resb 1
has_dir:      resb 1
has_ext:      resb 1
tail_start:   resw 1
batch_base:   resw 1
batch_len:    resw 1
batch_pos:    resw 1
dta:          resb 128
line_buf:     resb LINE_MAX + 1
word_buf:     resb LINE_MAX + 1
goto_label:   resb LINE_MAX + 1
path_buf:     resb LINE_MAX + 1
prog_path:    resb LINE_MAX + 80
batch_name:   resb LINE_MAX + 1
dir_buf:      resb LINE_MAX + 1
env_buf:      resb 512
heap:         resb 24576
heap_end:
program_end:
