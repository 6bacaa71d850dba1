; KSPLAY.COM: plays a key file into the BIOS keyboard buffer from inside DOS.
;
;   KSPLAY FILE [/S:X]   load FILE, stay resident and play it
;   KSPLAY /U            stop the play and leave memory
;
; The program loads the records of FILE into a memory block of their own,
; hooks the timer tick (INT 1Ch) and the multiplex interrupt (INT 2Fh, by
; which a later KSPLAY finds it), prints one line and stays resident with
; its code only. On every tick it puts the records that are due into the
; keyboard buffer as their exact ASCII and scan codes, so that the program
; started next reads them through the BIOS or DOS.
;
; Times: record i is due (ticks(i) - ticks(0)) / 18 s after the first tick,
; divided by the speed; the due time is counted in BIOS timer ticks
; (1193182 / 65536 per second), by a tick count of the program's own, so
; midnight does not matter. A record that finds the buffer full waits for
; the next tick, and the count stands still meanwhile: later records keep
; their distance to it.
;
; Real mode, 8086 instructions, DOS 3.3 or later.
;
; Assemble with: nasm -f bin -o KSPLAY.COM ksplay.asm

cpu 8086
bits 16
org 0x100

MUX_ID          equ 0xCB        ; our INT 2Fh function number
MUX_ASK         equ 0x4B53      ; BX on the installation check ("KS")
MUX_ANSWER      equ 0x7370      ; BX in the answer
STATE_PLAYING   equ 0
STATE_DORMANT   equ 1           ; ended: passes every interrupt on
MAX_RECORDS     equ 15000       ; the editor's limit; the rest is not read
BIOS_DATA       equ 0x40
KB_HEAD         equ 0x1A        ; offsets in the BIOS data area
KB_TAIL         equ 0x1C
BREAK_FLAG      equ 0x71        ; bit 7: Ctrl+Break was pressed
KB_START        equ 0x80
KB_END          equ 0x82

start:
    jmp install

; ---------------------------------------------------------------------------
; The resident part: the data and code that stay in memory while playing.

old_timer       dd 0            ; the INT 1Ch handler before ours
old_multiplex   dd 0            ; the INT 2Fh handler before ours
records_segment dw 0            ; the block holding the records, 4 bytes each
record_count    dw 0
record_index    dw 0            ; the next record to put into the buffer
first_ticks     dw 0            ; the time of record 0, in 1/18 s
speed           dw 0            ; hundredths; 0: as fast as the buffer takes them
divisor         dd 0            ; 294912 * speed: see due_ticks
position        dd 0            ; ticks played, not counting ticks spent waiting
due             dd 0            ; the tick the next record is due at
due_known       db 0            ; 1 when `due` belongs to record_index
busy            db 0            ; 1 while the tick handler runs
state           db STATE_PLAYING
use_function_05 db 1            ; 0 once the BIOS has shown it lacks INT 16h AH=05h

; INT 1Ch, the timer tick. Plays what is due, then passes the tick on. A tick
; arriving while the last one is still at work passes straight on.
timer_tick:
    cmp byte [cs:busy], 0
    jne .chain
    mov byte [cs:busy], 1
    push ax
    push bx
    push cx
    push dx
    push si
    push di
    push bp
    push ds
    push es
    push cs
    pop ds
    cld
    call play_tick
    pop es
    pop ds
    pop bp
    pop di
    pop si
    pop dx
    pop cx
    pop bx
    pop ax
    mov byte [cs:busy], 0
.chain:
    jmp far [cs:old_timer]

; INT 2Fh: answers the installation check (AX = MUX_ID:00, BX = MUX_ASK) with
; AL = FFh, BX = MUX_ANSWER and ES = our segment while playing; everything
; else, and everything once ended, goes to the handler before ours.
multiplex:
    cmp ax, MUX_ID << 8
    jne .chain
    cmp bx, MUX_ASK
    jne .chain
    cmp byte [cs:state], STATE_PLAYING
    jne .chain
    mov al, 0xFF
    mov bx, MUX_ANSWER
    push cs
    pop es
    iret
.chain:
    jmp far [cs:old_multiplex]

; One tick of the play. Pre: DS = CS. Puts every due record into the buffer
; until one does not fit; the position advances by one tick unless a record
; had to wait. At the end of the records, ends the play.
play_tick:
    cmp byte [state], STATE_PLAYING
    jne .return
.next:
    mov ax, [record_index]
    cmp ax, [record_count]
    jae .finished
    cmp byte [due_known], 0
    jne .compare
    call due_ticks
    mov [due], ax
    mov [due + 2], dx
    mov byte [due_known], 1
.compare:
    mov ax, [position + 2]
    cmp ax, [due + 2]
    jb .advance
    ja .post
    mov ax, [position]
    cmp ax, [due]
    jb .advance
.post:
    call post_record
    jc .return                  ; waits: the position stands still
    inc word [record_index]
    mov byte [due_known], 0
    jmp .next
.advance:
    add word [position], 1
    adc word [position + 2], 0
.return:
    ret
.finished:
    push cs                     ; unhook returns far
    call unhook
    jc .return                  ; hooked over: stays dormant
    ; Frees both blocks as DOS does, by clearing the owner in their memory
    ; control blocks; no DOS call from inside the timer interrupt.
    mov ax, [records_segment]
    dec ax
    mov es, ax
    mov word [es:1], 0
    mov ax, cs
    dec ax
    mov es, ax
    mov word [es:1], 0
    ret

; The tick at which record `record_index` is due, in DX:AX: the distance of
; its time from the first record's, d (0 when before it), times 1193182 /
; (65536 * 18 * speed), rounded up; with speed in hundredths that is
; d * 29829550 / (294912 * speed). 0 at speed 0. Pre: DS = CS.
due_ticks:
    xor ax, ax
    xor dx, dx
    cmp word [speed], 0
    je .return
    mov es, [records_segment]
    mov si, [record_index]
    shl si, 1
    shl si, 1
    mov ax, [es:si + 2]
    sub ax, [first_ticks]
    jae .distance
    xor ax, ax
    xor dx, dx
    ret
.distance:
    mov bp, ax
    mov bx, 29829550 & 0xFFFF
    mul bx                      ; DX:AX = d * low word
    mov di, ax
    mov cx, dx
    mov ax, bp
    mov bx, 29829550 >> 16
    mul bx                      ; DX:AX = d * high word
    add cx, ax
    adc dx, 0
    mov si, dx                  ; SI:CX:DI = d * 29829550
    mov bx, di
    mov di, cx
    call divide_48
    or ax, dx                   ; a remainder rounds up
    jz .whole
    add bx, 1
    adc di, 0
.whole:
    mov ax, bx
    mov dx, di
.return:
    ret

; Divides SI:DI:BX by the 32-bit value `divisor` (not 0): the quotient in
; SI:DI:BX, the remainder in DX:AX. CX is lost. Pre: DS = CS.
divide_48:
    xor ax, ax
    xor dx, dx
    mov cx, 48
.bit:
    shl bx, 1
    rcl di, 1
    rcl si, 1
    rcl ax, 1
    rcl dx, 1
    jc .subtract                ; the remainder passed 32 bits: above the divisor
    cmp dx, [divisor + 2]
    jb .next
    ja .subtract
    cmp ax, [divisor]
    jb .next
.subtract:
    sub ax, [divisor]
    sbb dx, [divisor + 2]
    inc bx                      ; bit 0 was shifted free
.next:
    loop .bit
    ret

; Puts record `record_index` into the keyboard buffer; CF set when it must
; wait for the next tick. A 0000 record is Ctrl+Break as the BIOS makes it:
; it waits for an empty buffer, stores 0000, sets the break flag and calls
; INT 1Bh. Pre: DS = CS.
post_record:
    mov es, [records_segment]
    mov si, [record_index]
    shl si, 1
    shl si, 1
    mov cx, [es:si]             ; CL = ASCII, CH = scan: the BIOS's own order
    test cx, cx
    jnz store_key
    mov ax, BIOS_DATA
    mov es, ax
    mov ax, [es:KB_HEAD]
    cmp ax, [es:KB_TAIL]
    stc
    jne .return
    call store_key
    jc .return
    mov ax, BIOS_DATA
    mov es, ax
    or byte [es:BREAK_FLAG], 0x80
    int 0x1B
    clc
.return:
    ret

; Stores the key CX in the keyboard buffer; CF set when the buffer is full.
; Through INT 16h function 05h where the BIOS has it (a BIOS without it leaves
; AL as it was), else into the buffer by its head, tail and bounds pointers
; with interrupts off. Pre: DS = CS.
store_key:
    cmp byte [use_function_05], 0
    je .direct
    mov ax, 0x05FF
    int 0x16
    cmp al, 0
    je .stored
    cmp al, 1
    je .full
    mov byte [use_function_05], 0
.direct:
    pushf
    cli
    mov ax, BIOS_DATA
    mov es, ax
    mov bx, [es:KB_TAIL]
    mov ax, bx
    add ax, 2
    cmp ax, [es:KB_END]
    jb .inside
    mov ax, [es:KB_START]
.inside:
    cmp ax, [es:KB_HEAD]
    je .direct_full
    mov [es:bx], cx
    mov [es:KB_TAIL], ax
    popf
.stored:
    clc
    ret
.direct_full:
    popf
.full:
    stc
    ret

; Ends the play (far procedure: call with the caller's CS pushed, or far):
; when INT 1Ch and INT 2Fh still point here, puts back the handlers before
; ours and returns CF clear; otherwise returns CF set with AH = 0, leaving
; the copy dormant. Returns CF set with AH = 1 when the play had already
; ended. Interrupts are off throughout; the memory is the caller's to free.
unhook:
    pushf
    cli
    push ds
    push es
    push bx
    push cs
    pop ds
    mov ah, 1
    cmp byte [state], STATE_PLAYING
    jne .not_removed
    mov byte [state], STATE_DORMANT
    xor ah, ah
    xor bx, bx
    mov es, bx
    mov bx, cs
    cmp word [es:0x1C * 4], timer_tick
    jne .not_removed
    cmp [es:0x1C * 4 + 2], bx
    jne .not_removed
    cmp word [es:0x2F * 4], multiplex
    jne .not_removed
    cmp [es:0x2F * 4 + 2], bx
    jne .not_removed
    mov bx, [old_timer]
    mov [es:0x1C * 4], bx
    mov bx, [old_timer + 2]
    mov [es:0x1C * 4 + 2], bx
    mov bx, [old_multiplex]
    mov [es:0x2F * 4], bx
    mov bx, [old_multiplex + 2]
    mov [es:0x2F * 4 + 2], bx
    pop bx
    pop es
    pop ds
    popf
    clc
    retf
.not_removed:
    pop bx
    pop es
    pop ds
    popf
    stc
    retf

resident_end:

; ---------------------------------------------------------------------------
; The transient part: parses the command line, loads the file and installs
; the resident part, or stops a play. Not kept in memory.

; Messages. "$"-free: printed by print_text, which takes a zero end.
usage_text      db "Usage: KSPLAY FILE [/S:X] | KSPLAY /U", 13, 10, 0
speed_text      db "KSPLAY: /S takes a speed from 0.1 to 100, or 0", 13, 10, 0
playing_text    db "KSPLAY: a key file is playing already; KSPLAY /U stops it", 13, 10, 0
no_buffer_text  db "KSPLAY: this BIOS has no keyboard buffer", 13, 10, 0
no_file_text    db ": no such file", 13, 10, 0
not_key_text    db ": not a key file", 13, 10, 0
read_text       db ": cannot be read", 13, 10, 0
memory_text     db ": not enough memory for its records", 13, 10, 0
name_prefix     db "KSPLAY: ", 0
play_text_1     db "Playing ", 0
play_text_2     db " keys from ", 0
play_text_3     db ", ", 0
play_text_4     db " s.", 13, 10, 0
stopped_text    db "KSPLAY: stopped, and removed from memory", 13, 10, 0
dormant_text    db "KSPLAY: stopped; it stays in memory, as another program has hooked its interrupts", 13, 10, 0
nothing_text    db "KSPLAY: nothing is playing", 13, 10, 0

file_name       dw 0            ; offset of the file name in the command line
unload          db 0            ; 1 for /U
speed_given     db 0            ; 1 when /S was given
file_handle     dw 0
far_unhook      dd 0            ; unhook in the resident copy
two_bytes       dw 0            ; a 2-byte file, for the empty key file test
value           dd 0            ; number print buffer input
digits          times 12 db 0

; The program's entry: everything the transient part does, in order.
install:
    mov sp, stack_top
    mov bx, (stack_top - start + 0x100 + 15) / 16
    mov ah, 0x4A                ; keep only our image: the records need memory
    int 0x21
    call parse_command_line
    cmp byte [unload], 0
    jne stop_play
    call find_resident
    jc .not_playing
    mov si, playing_text
    mov al, 1
    jmp fail
.not_playing:
    call check_keyboard_buffer
    call load_records
    call print_playing
    cmp word [record_count], 0
    jne .resident
    mov ax, 0x4C00              ; an empty key file: nothing to play
    int 0x21
.resident:
    mov es, [0x2C]              ; the environment is not needed any more
    mov ah, 0x49
    int 0x21
    mov word [0x2C], 0
    xor bx, bx                  ; nor are the standard handles: kept open, a
.close_handle:                  ; redirected output would never be closed
    mov ah, 0x3E
    int 0x21
    inc bx
    cmp bx, 5
    jb .close_handle
    mov ax, 0x351C
    int 0x21
    mov [old_timer], bx
    mov [old_timer + 2], es
    mov ax, 0x352F
    int 0x21
    mov [old_multiplex], bx
    mov [old_multiplex + 2], es
    mov dx, multiplex
    mov ax, 0x252F
    int 0x21
    mov dx, timer_tick
    mov ax, 0x251C
    int 0x21
    mov dx, (resident_end - start + 0x100 + 15) / 16
    mov ax, 0x3100
    int 0x21

; KSPLAY /U: ends the play of the resident copy and frees its memory.
stop_play:
    call find_resident
    jc .nothing
    mov word [far_unhook], unhook
    mov [far_unhook + 2], es
    call far [far_unhook]
    jnc .free
    cmp ah, 1
    je .nothing
    mov si, dormant_text
    call print_text
    mov ax, 0x4C00
    int 0x21
.free:
    push es
    mov es, [es:records_segment]
    mov ah, 0x49
    int 0x21
    pop es
    mov ah, 0x49
    int 0x21
    mov si, stopped_text
    call print_text
    mov ax, 0x4C00
    int 0x21
.nothing:
    mov si, nothing_text
    mov al, 1
    jmp fail

; Asks INT 2Fh for a playing copy: CF clear and ES = its segment when there
; is one, CF set otherwise.
find_resident:
    mov ax, MUX_ID << 8
    mov bx, MUX_ASK
    push ds
    int 0x2F
    pop ds
    cmp al, 0xFF
    jne .none
    cmp bx, MUX_ANSWER
    jne .none
    clc
    ret
.none:
    push cs
    pop es
    stc
    ret

; Reads the command tail of the PSP: one FILE, /S:X and /U in any order and
; case. Ends the program with the usage line (error level 2) when it is
; wrong. Puts a zero after the file name, for DOS.
parse_command_line:
    mov si, 0x81
    mov cl, [0x80]
    xor ch, ch
    mov bx, si
    add bx, cx
    mov byte [bx], 0            ; the tail ends in CR; a zero is easier
    mov di, si                  ; and some shells count the CR in the length
.find_end:
    cmp byte [di], 13
    je .end_found
    inc di
    cmp di, bx
    jb .find_end
.end_found:
    mov byte [di], 0
.skip:
    lodsb
    cmp al, ' '
    je .skip
    cmp al, 9
    je .skip
    cmp al, 0
    je .check
    cmp al, '/'
    je .switch
    cmp word [file_name], 0
    jne .usage
    lea bx, [si - 1]
    mov [file_name], bx
.name:
    lodsb
    cmp al, ' '
    je .end_name
    cmp al, 9
    je .end_name
    cmp al, '/'
    je .end_name_switch
    cmp al, 0
    jne .name
    jmp .check
.end_name_switch:
    mov byte [si - 1], 0
    jmp .switch
.end_name:
    mov byte [si - 1], 0
    jmp .skip
.switch:
    lodsb
    and al, 0xDF                ; upper case
    cmp al, 'U'
    je .unload
    cmp al, 'S'
    jne .usage
    cmp byte [si], ':'
    jne .usage
    inc si
    call parse_speed
    mov byte [speed_given], 1
    jmp .after_switch
.unload:
    mov byte [unload], 1
.after_switch:
    mov al, [si]                ; a switch ends at a blank, a / or the end
    cmp al, ' '
    je .skip
    cmp al, 9
    je .skip
    cmp al, '/'
    je .skip
    cmp al, 0
    je .skip
.usage:
    mov si, usage_text
    mov al, 2
    jmp fail
.check:
    cmp byte [unload], 0
    je .play
    cmp word [file_name], 0
    jne .usage
    cmp byte [speed_given], 0
    jne .usage
    ret
.play:
    cmp word [file_name], 0
    je .usage
    cmp byte [speed_given], 0
    jne .done
    mov word [speed], 100
.done:
    ret

; Reads a speed at SI: digits, then at most two after a point; sets `speed`
; in hundredths and leaves SI after it. 0, or 0.1 to 100; anything else ends
; the program with a line and error level 2.
parse_speed:
    xor bx, bx                  ; the value in hundredths
    xor dx, dx                  ; digits seen
.whole:
    mov al, [si]
    sub al, '0'
    cmp al, 9
    ja .point
    inc si
    inc dx
    cmp dx, 4
    ja .bad
    xor ah, ah
    xchg ax, bx
    mov cx, 10
    push dx
    mul cx
    pop dx
    add bx, ax
    jmp .whole
.point:
    test dx, dx
    jz .bad
    mov ax, bx
    mov cx, 100
    mul cx
    test dx, dx
    jnz .bad
    mov bx, ax
    cmp byte [si], '.'
    jne .check
    inc si
    mov cx, 10                  ; the weight of the next digit
.fraction:
    mov al, [si]
    sub al, '0'
    cmp al, 9
    ja .check
    jcxz .bad                   ; a third decimal
    inc si
    xor ah, ah
    mul cl
    add bx, ax
    mov ax, cx
    mov cl, 10
    div cl
    mov cl, al
    xor ch, ch
    jmp .fraction
.check:
    test bx, bx
    jz .store
    cmp bx, 10
    jb .bad
    cmp bx, 10000
    ja .bad
.store:
    mov [speed], bx
    ret
.bad:
    mov si, speed_text
    mov al, 2
    jmp fail

; Ends with an error when the BIOS data area holds no sane keyboard buffer:
; bounds even and in order, with room for keys, head and tail inside them.
check_keyboard_buffer:
    push ds
    mov ax, BIOS_DATA
    mov ds, ax
    mov ax, [KB_START]
    mov bx, [KB_END]
    mov cx, bx
    sub cx, ax
    jbe .bad
    cmp cx, 4
    jb .bad
    or cx, ax
    test cl, 1
    jnz .bad
    mov cx, [KB_HEAD]
    cmp cx, ax
    jb .bad
    cmp cx, bx
    jae .bad
    mov cx, [KB_TAIL]
    cmp cx, ax
    jb .bad
    cmp cx, bx
    jae .bad
    pop ds
    ret
.bad:
    pop ds
    mov si, no_buffer_text
    mov al, 1
    jmp fail

; Loads the key file: its whole records among the first 60000 bytes, as the
; editor reads it, into a block allocated from DOS. A file with no whole
; record but the empty key file (two zero bytes) is no key file. Sets
; records_segment, record_count, first_ticks and divisor; ends the program
; with a line and error level 1 on any failure, holding no memory.
load_records:
    mov dx, [file_name]
    mov ax, 0x3D00              ; open for reading
    int 0x21
    jnc .opened
    mov si, no_file_text
    jmp fail_with_name
.opened:
    mov [file_handle], ax
    mov bx, ax
    mov ax, 0x4202              ; the size: seek to the end
    xor cx, cx
    xor dx, dx
    int 0x21
    jc .unreadable
    test dx, dx
    jnz .long
    cmp ax, MAX_RECORDS * 4
    jbe .sized
.long:
    mov ax, MAX_RECORDS * 4
.sized:
    mov di, ax                  ; the bytes to read
    shr ax, 1
    shr ax, 1
    mov [record_count], ax
    mov ax, 0x4200              ; back to the start
    xor cx, cx
    xor dx, dx
    int 0x21
    jc .unreadable
    cmp word [record_count], 0
    jne .allocate
    cmp di, 2                   ; no whole record: only the empty key file will do
    jne .not_key_file
    mov dx, two_bytes
    mov cx, 2
    mov ah, 0x3F
    int 0x21
    jc .unreadable
    cmp ax, 2
    jne .unreadable
    cmp word [two_bytes], 0
    jne .not_key_file
    jmp .close
.allocate:
    mov bx, [record_count]
    add bx, 3                   ; 4 bytes a record, in 16-byte paragraphs
    shr bx, 1
    shr bx, 1
    ; From the top of memory (last fit), so that the transient part, freed
    ; when it stays resident, joins the free memory above the resident part.
    mov ax, 0x5800
    int 0x21
    push ax                     ; the allocation strategy before
    mov ax, 0x5801
    push bx
    mov bx, 2
    int 0x21
    pop bx
    mov ah, 0x48
    int 0x21
    pop bx
    pushf
    push ax
    mov ax, 0x5801
    int 0x21
    pop ax
    popf
    jnc .allocated
    mov si, memory_text
    jmp .fail_closing
.allocated:
    mov [records_segment], ax
    mov cx, [record_count]
    shl cx, 1
    shl cx, 1
    push ds
    mov ds, ax
    xor dx, dx
    mov bx, [cs:file_handle]
    mov ah, 0x3F
    int 0x21
    pop ds
    jc .unreadable_freeing
    cmp ax, cx
    jne .unreadable_freeing
    mov es, [records_segment]
    mov ax, [es:2]
    mov [first_ticks], ax
    mov ax, [speed]             ; the divisor of due_ticks: 294912 * speed
    mov bx, 294912 / 16
    mul bx
    mov cx, 4
.times_16:
    shl ax, 1
    rcl dx, 1
    loop .times_16
    mov [divisor], ax
    mov [divisor + 2], dx
.close:
    mov bx, [file_handle]
    mov ah, 0x3E
    int 0x21
    ret
.unreadable_freeing:
    mov es, [records_segment]
    mov ah, 0x49
    int 0x21
.unreadable:
    mov si, read_text
    jmp .fail_closing
.not_key_file:
    mov si, not_key_text
.fail_closing:
    mov bx, [file_handle]
    mov ah, 0x3E
    int 0x21
    jmp fail_with_name

; Prints "Playing N keys from FILE, X s." with X the play's length at its
; speed (the last record's due time), to a tenth of a second.
print_playing:
    mov si, play_text_1
    call print_text
    mov ax, [record_count]
    xor dx, dx
    call print_number
    mov si, play_text_2
    call print_text
    mov si, [file_name]
    call print_text
    mov si, play_text_3
    call print_text
    ; tenths = (d * 2000 + 18 * speed) / (36 * speed): d / 18 s / speed, rounded
    xor ax, ax
    xor dx, dx
    mov cx, [speed]
    jcxz .print
    mov cx, [record_count]
    jcxz .print
    dec cx
    shl cx, 1
    shl cx, 1
    mov es, [records_segment]
    mov si, cx
    mov ax, [es:si + 2]
    sub ax, [first_ticks]
    jae .distance
    xor ax, ax
.distance:
    mov bx, 2000
    mul bx
    mov di, ax
    mov bp, dx
    mov ax, [speed]
    mov bx, 18
    mul bx
    add di, ax
    adc bp, dx
    push word [divisor]
    push word [divisor + 2]
    mov ax, [speed]
    mov bx, 36
    mul bx
    mov [divisor], ax
    mov [divisor + 2], dx
    mov bx, di
    mov di, bp
    xor si, si
    call divide_48
    pop word [divisor + 2]
    pop word [divisor]
    mov ax, bx
    mov dx, di
.print:
    mov cx, 10
    div cx                      ; tenths below 10 * 65536: fits
    push dx
    xor dx, dx
    call print_number
    mov si, digits
    pop ax
    add al, '0'
    mov byte [si], '.'
    mov [si + 1], al
    mov byte [si + 2], 0
    call print_text
    mov si, play_text_4
    call print_text
    ret

; Prints the number DX:AX in decimal.
print_number:
    mov di, digits + 11
    mov byte [di], 0
    mov bx, 10
.digit:
    mov cx, ax
    mov ax, dx
    xor dx, dx
    div bx                      ; the high word first
    xchg ax, cx
    div bx
    dec di
    add dl, '0'
    mov [di], dl
    mov dx, cx
    mov cx, ax
    or cx, dx
    jnz .digit
    mov si, di
    call print_text
    ret

; Writes the zero-ended text at SI to standard output.
print_text:
    mov dx, si
    xor cx, cx
.length:
    lodsb
    test al, al
    jz .write
    inc cx
    jmp .length
.write:
    mov bx, 1
    mov ah, 0x40
    int 0x21
    ret

; Ends the program with "KSPLAY: FILE" and the text at SI, error level 1.
fail_with_name:
    push si
    mov si, name_prefix
    call print_text
    mov si, [file_name]
    call print_text
    pop si
    mov al, 1
    ; falls through

; Ends the program with the text at SI and error level AL.
fail:
    push ax
    call print_text
    pop ax
    mov ah, 0x4C
    int 0x21

image_end:
stack_top       equ image_end + 512
