; KEYECHO.COM, a DOS program for the tests of KSPLAY: reads keys and writes
; what it got to a file.
;
;   KEYECHO FILE      reads keys through INT 16h function 00h until the
;                     marker key 84FFh; writes 6 bytes a key: the key (ASCII
;                     code, scan code) and the BIOS tick count (0040:006C,
;                     4 bytes) as it stood when the key arrived
;   KEYECHO FILE /S   the same, waiting 9 ticks (half a second) after each key
;   KEYECHO FILE /D   empties the buffer, waits 36 ticks, then writes the keys
;                     that came meanwhile, as above
;   KEYECHO FILE /M   writes DOS's largest free memory block in paragraphs
;                     (2 bytes), its own block made as small as it can be
;   KEYECHO FILE /X   spoils the BIOS keyboard buffer's bounds (0040:0080
;                     and 0082 set to 0), keeping them in the BIOS's
;                     inter-application area (0040:00F0); /R puts them back
;
; Ctrl+C and Ctrl+Break do not end it: INT 23h is pointed at an IRET.
;
; Assemble with: nasm -f bin -o KEYECHO.COM key_echo.asm

cpu 8086
bits 16
org 0x100

MARKER      equ 0x84FF
BUFFER      equ 0x1000          ; the keys read, 6 bytes each
BUFFER_END  equ 0xF000

start:
    mov sp, BUFFER              ; a stack below the key buffer
    call parse
    mov dx, ignore_break
    mov ax, 0x2523
    int 0x21
    mov di, BUFFER
    mov al, [mode]
    cmp al, 'M'
    je free_memory
    cmp al, 'X'
    je spoil_bounds
    cmp al, 'R'
    je restore_bounds
    cmp al, 'D'
    je drain
.key:
    call read_key
    cmp ax, MARKER
    je write_out
    cmp byte [mode], 'S'
    jne .key
    mov cx, 9
    call wait_ticks
    jmp .key

; KEYECHO FILE /D.
drain:
.empty:
    mov ah, 0x01
    int 0x16
    jz .wait
    xor ah, ah
    int 0x16
    jmp .empty
.wait:
    mov cx, 36
    call wait_ticks
.late:
    mov ah, 0x01
    int 0x16
    jz write_out
    call read_key
    jmp .late

; KEYECHO FILE /M.
free_memory:
    mov bx, (BUFFER + 16) / 16  ; code, stack and the 2 bytes written
    mov ah, 0x4A
    int 0x21
    mov bx, 0xFFFF
    mov ah, 0x48
    int 0x21                    ; fails, telling the largest block in BX
    mov [di], bx
    add di, 2
    jmp write_out

; KEYECHO FILE /X and /R.
spoil_bounds:
    push ds
    mov cx, 0x40
    mov ds, cx
    cli
    mov ax, [0x80]
    mov [0xF0], ax
    mov ax, [0x82]
    mov [0xF2], ax
    xor ax, ax
    mov [0x80], ax
    mov [0x82], ax
    sti
    pop ds
    jmp write_out
restore_bounds:
    push ds
    mov cx, 0x40
    mov ds, cx
    cli
    mov ax, [0xF0]
    mov [0x80], ax
    mov ax, [0xF2]
    mov [0x82], ax
    sti
    pop ds
    jmp write_out

; Reads a key (INT 16h, 00h) into the buffer at DI with the tick count of
; its arrival; returns it in AX. DI moves on unless the buffer is full.
read_key:
    xor ah, ah
    int 0x16
    push ds
    mov bx, 0x40
    mov ds, bx
    cli
    mov cx, [0x6C]
    mov dx, [0x6E]
    sti
    pop ds
    cmp di, BUFFER_END
    jae .full
    mov [di], ax
    mov [di + 2], cx
    mov [di + 4], dx
    add di, 6
.full:
    ret

; Waits until the tick count has changed CX times (midnight or not).
wait_ticks:
    push ds
    mov bx, 0x40
    mov ds, bx
.tick:
    mov ax, [0x6C]
.same:
    sti
    hlt
    cmp ax, [0x6C]
    je .same
    loop .tick
    pop ds
    ret

; Writes the buffer up to DI to the file and ends with error level 0, or
; with 1 when the file cannot be written.
write_out:
    mov dx, [file_name]
    xor cx, cx
    mov ah, 0x3C
    int 0x21
    jc .failed
    mov bx, ax
    mov cx, di
    sub cx, BUFFER
    mov dx, BUFFER
    mov ah, 0x40
    int 0x21
    jc .failed
    mov ah, 0x3E
    int 0x21
    mov ax, 0x4C00
    int 0x21
.failed:
    mov ax, 0x4C01
    int 0x21

; Takes FILE and an optional /C from the command tail into file_name and mode.
parse:
    mov si, 0x81
    mov bl, [0x80]
    xor bh, bh
    mov byte [si + bx], 0
.blank:
    lodsb
    cmp al, ' '
    je .blank
    lea dx, [si - 1]
    mov [file_name], dx
.name:
    lodsb
    cmp al, ' '
    ja .name
    mov byte [si - 1], 0
    test al, al
    jz .done
.switch:
    lodsb
    test al, al
    jz .done
    cmp al, '/'
    jne .switch
    lodsb
    and al, 0xDF
    mov [mode], al
.done:
    ret

ignore_break:
    iret

file_name   dw 0
mode        db 0
