; A PC boot sector that echoes keys: it reads every key through the BIOS
; keyboard service (INT 16h, function 00h) and writes what it gets to the
; first serial port (COM1, 3F8h), three bytes a key: the ASCII code, the scan
; code and the BIOS keyboard flags byte (0040:0017; bit 5 Num Lock, bit 6 Caps
; Lock) as they stand after the key was read. Before the first key it writes
; the three bytes "KS>", so that a reader knows the loop is running.
;
; Assembled with -DSLOW it waits for the next tick of the BIOS timer (about
; 55 ms) before it reads each key, as a program that reads keys slowly: keys
; typed faster pile up in the BIOS keyboard buffer.
;
; Assemble with: nasm -f bin -o key_echo.img key_echo.asm

bits 16
org 0x7C00

COM1 equ 0x3F8

start:
    cli
    xor ax, ax
    mov ds, ax
    mov es, ax
    mov ss, ax
    mov sp, 0x7C00
    sti
    cld

    ; COM1: no interrupts, 115200 baud (divisor 1), 8 data bits, no parity,
    ; 1 stop bit, FIFOs on and cleared, DTR and RTS set.
    mov dx, COM1 + 1
    xor al, al
    out dx, al
    mov dx, COM1 + 3
    mov al, 0x80                ; divisor latch access
    out dx, al
    mov dx, COM1
    mov al, 1
    out dx, al
    inc dx
    xor al, al
    out dx, al
    mov dx, COM1 + 3
    mov al, 0x03
    out dx, al
    mov dx, COM1 + 2
    mov al, 0xC7
    out dx, al
    mov dx, COM1 + 4
    mov al, 0x03
    out dx, al

    mov si, ready
    mov cx, ready_end - ready
.ready:
    lodsb
    call put_byte
    loop .ready

.next_key:
%ifdef SLOW
    mov ax, [0x46C]             ; the BIOS timer's tick count, low word
.tick:
    hlt                         ; until the next interrupt
    cmp ax, [0x46C]
    je .tick
%endif
    xor ah, ah
    int 0x16                    ; AH = scan code, AL = ASCII code
    mov bx, ax
    call put_byte               ; ASCII code
    mov al, bh
    call put_byte               ; scan code
    mov al, [0x417]
    call put_byte               ; keyboard flags
    jmp .next_key

; Writes AL to COM1 once the transmitter can take it. Keeps every register
; but DX.
put_byte:
    push ax
    mov dx, COM1 + 5
.wait:
    in al, dx
    test al, 0x20               ; transmitter holding register empty
    jz .wait
    pop ax
    mov dx, COM1
    out dx, al
    ret

ready: db "KS>"
ready_end:

    times 510 - ($ - $$) db 0
    dw 0xAA55
