; A cartridge that walks the processor over the places where a fast
; interpreter can go wrong, for bench/identical.sh: instructions that straddle
; the end of a read window (into a switched ROM bank, between the two windows
; of bank 0 and of a bank, off the top of the address space), code that
; switches the bank it runs in, code in work RAM that changes itself, code
; and stack in high RAM, HALT with interrupts off and on, the block moves and
; compares, the budget read by LD A,R, a STAT polling loop, timer and V-blank
; interrupts, and DMA from a switched bank. Every result goes to work RAM, so
; a snapshot or the event log shows any difference.
; Assemble with: gbasm -f -o EDGES.GB edges.asm

rP1    equ $FF00
rTIMA  equ $FF05
rTMA   equ $FF06
rTAC   equ $FF07
rIF    equ $FF0F
rLCDC  equ $FF40
rSTAT  equ $FF41
rSCX   equ $FF43
rLY    equ $FF44
rDMA   equ $FF46
rIE    equ $FFFF
ROM_BANK equ $2000

RESULTS  equ $C000      ; a running log of results, 256 bytes, wrapping
LOG_POS  equ $C100
TICKS    equ $C101
VBLANKS  equ $C102
WRAM_FN  equ $C800      ; a routine copied to work RAM
HRAM_FN  equ $FF90      ; a routine copied to high RAM

    org $40
    jp vblank
    org $50
    jp timer

    org $100
    nop
    jp start

    org $134
    db "EDGES"
    org $147
    db 1, 1, 0          ; ROM+MBC1, four banks of 16 KB, no cartridge RAM

    org $150
start:
    di
    ld sp, $FFFE        ; pushes go through the I/O page handler
    xor a
    ld (LOG_POS), a
    ld (TICKS), a
    ld (VBLANKS), a
    ld hl, wram_fn
    ld de, WRAM_FN
    ld bc, wram_fn_end - wram_fn
    ldir
    ld hl, hram_fn
    ld c, low(HRAM_FN)
    ld b, hram_fn_end - hram_fn
.copy:
    ld a, (hl+)
    ld (c), a
    inc c
    dec b
    jr nz, .copy
    ld a, $93           ; LCD, tiles at $8000, sprites, background
    ldh (rLCDC), a
    xor a
    ldh (rTMA), a
    ld a, $05           ; timer on at 262144 Hz: many overflows per frame
    ldh (rTAC), a
    ld a, $05           ; V-blank and timer
    ldh (rIE), a
    ei

main:
    ld a, 1
    ld (ROM_BANK), a
    call straddle_bank0_end
    ld a, 2
    ld (ROM_BANK), a
    call straddle_bank0_end
    call $1FF4          ; runs from window 0 into window 1
    ld a, 2
    ld (ROM_BANK), a
    call bank_switching_code
    ld a, 3
    ld (ROM_BANK), a
    call $5FF6          ; runs from the bank's first window into its second
    call WRAM_FN
    call WRAM_FN
    call HRAM_FN
    call block_ops
    call poll_stat
    call halt_with_interrupts_off
    ld a, 2
    ld (ROM_BANK), a
    ld a, $40           ; sprites from the switched bank at $4000
    ldh (rDMA), a
    halt                ; interrupts on: wait for the timer or V-blank
    ld a, (TICKS)
    call log
    jp main

; Appends A to the result log.
log:
    push hl
    push af
    ld hl, LOG_POS
    ld l, (hl)
    ld h, high(RESULTS)
    pop af
    ld (hl), a
    ld hl, LOG_POS
    inc (hl)
    pop hl
    ret

straddle_bank0_end:
    jp $3FFA

bank_switching_code:
    jp $4100            ; into bank 2, which switches to bank 3 under its own feet

block_ops:
    ld hl, RESULTS
    ld de, $C200
    ld bc, 64
    ldir
    ld hl, $C23F
    ld de, $C27F
    ld bc, 32
    lddr
    ld hl, $C200
    ld bc, 64
    ld a, (LOG_POS)
    cpir
    ld a, c
    call log
    ld a, r
    ld b, a
    ld a, r
    sub b
    call log
    ld a, r
    call log
    db $ED, $ED         ; ED ED: a no-op before the next ED code
    neg
    call log
    ld a, $15
    add a, $27
    daa
    call log
    ld hl, $C300
    ld (hl), $81
    sra (hl)
    rl (hl)
    swap (hl)
    set 3, (hl)
    res 7, (hl)
    bit 6, (hl)
    push af
    pop bc
    ld a, c
    call log
    ld a, (hl)
    call log
    ld hl, $1234
    ex (sp), hl         ; swaps with the return address and back
    ex (sp), hl
    add sp, -2
    ld hl, sp+2
    add sp, 2
    ld a, l
    call log
    ret

; Waits for mode 3 in STAT, as games poll for it.
poll_stat:
    ld b, 0
.wait:
    inc b
    ldh a, (rSTAT)
    and 3
    cp 3
    jr nz, .wait
    ld a, b
    call log
    ret

; HALT with interrupts disabled: a halted CPU still enters the routine of the
; next request, with interrupts left disabled until its RETI.
halt_with_interrupts_off:
    di
    halt
    nop
    ei
    ld a, (TICKS)
    call log
    ret

vblank:
    push af
    push hl
    ld hl, VBLANKS
    inc (hl)
    ldh a, (rSCX)
    inc a
    ldh (rSCX), a
    pop hl
    pop af
    reti

timer:
    push af
    ld a, (TICKS)
    inc a
    ld (TICKS), a
    pop af
    reti

; Copied to work RAM: it bumps its own operand each time it runs.
wram_fn:
    ld a, 0             ; the operand at WRAM_FN + 1 changes
    inc a
    ld (WRAM_FN + 1), a
    call log
    ret
wram_fn_end:

; Copied to high RAM, near the top of the address space.
hram_fn:
    ld a, $C0
    ld b, 8
.loop:
    add a, b
    dec b
    jr nz, .loop
    call log
    ret
hram_fn_end:

; Runs from window 0 into window 1 of bank 0.
    org $1FF4
    ds 10, 0            ; NOPs up to $1FFD
    ld hl, $2ABC        ; $1FFE: straddles $1FFF and $2000
    nop
    ld bc, $1111
    ld a, h
    xor l
    call log
    ret

; The last bytes of bank 0: LD HL,nn takes its high byte from the bank at $4000.
    org $3FFA
    ds 4, 0             ; NOPs up to $3FFD
    db $21, $34         ; $3FFE: LD HL,$xx34 with xx at $4000 of the current bank
; bank 1 continues at $4000
    db $11              ; high byte in bank 1
    ld a, h
    call log
    ret

    bank 2
    db $22              ; high byte in bank 2
    ld a, h
    call log
    ret

    org $4100
    ld a, 3
    ld (ROM_BANK), a    ; the next instruction comes from bank 3
    ld a, $AA           ; (never runs: bank 3 has its own bytes here)
    call log
    ret

    bank 3
    ds $100, 0
    ld a, 3             ; $4100, as in bank 2
    ld (ROM_BANK), a
    ld a, $33           ; runs in bank 3
    call log
    ret

    org $5FF6
    nop
    nop
    nop
    ld bc, $BBCC        ; $5FF9: fits
    nop
    nop
    ld de, $7788        ; $5FFE: straddles into the bank's second window
    ld a, d
    xor e
    call log
    ret
