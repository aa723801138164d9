; A cartridge that polls the joypad in a loop and never halts, as a game does
; that waits for a key or for its V-blank flag this way: every pass of the
; main loop selects the buttons and the directions through P1, reads them a
; few times each (the lines settle only after some reads), keeps the keys,
; the changes and a pass count in high RAM, and tests the frame flag that the
; V-blank routine sets, also in high RAM. The LCD shows a background.
; Assemble with: gbasm -f -o POLL.GB poll.asm

rP1    equ $FF00
rLCDC  equ $FF40
rSCX   equ $FF43
rBGP   equ $FF47
rIF    equ $FF0F
rIE    equ $FFFF

KEYS   equ $FF80        ; the keys held, 1 = pressed
FRESH  equ $FF81        ; keys newly pressed since the last pass
PASSES equ $FF82        ; 2 bytes: passes of the main loop
FLAG   equ $FF84        ; set by the V-blank routine
FRAMES equ $FF85

    org $40
    jp vblank

    org $100
    nop
    jp start

    org $134
    db "POLL"
    org $147
    db 0, 0, 0          ; ROM ONLY, 32 KB, no cartridge RAM

    org $150
start:
    di
    ld sp, $DFFF
    ; a pattern in the first 64 tiles; the map keeps whatever it holds
    ld hl, $8000
    ld bc, $0400
.tiles:
    ld a, l
    xor h
    ld (hl+), a
    dec bc
    ld a, b
    or c
    jr nz, .tiles
    xor a
    ld hl, KEYS
    ld b, 6
.clear:
    ld (hl+), a
    dec b
    jr nz, .clear
    ld a, $E4
    ldh (low(rBGP)), a
    ld a, $91           ; LCD on, background on
    ldh (low(rLCDC)), a
    ld a, 1
    ldh (low(rIE)), a
    xor a
    ldh (low(rIF)), a
    ei

main:
    ld a, $20           ; the directions
    ldh (low(rP1)), a
    ldh a, (low(rP1))
    ldh a, (low(rP1))
    cpl
    and $0F
    swap a
    ld b, a
    ld a, $10           ; the buttons
    ldh (low(rP1)), a
    ldh a, (low(rP1))
    ldh a, (low(rP1))
    ldh a, (low(rP1))
    ldh a, (low(rP1))
    cpl
    and $0F
    or b
    ld b, a
    ld a, $30           ; neither
    ldh (low(rP1)), a
    ldh a, (low(KEYS))
    xor b
    and b
    ldh (low(FRESH)), a
    ld a, b
    ldh (low(KEYS)), a
    ldh a, (low(PASSES))
    inc a
    ldh (low(PASSES)), a
    jr nz, .counted
    ldh a, (low(PASSES + 1))
    inc a
    ldh (low(PASSES + 1)), a
.counted:
    ldh a, (low(FLAG))
    or a
    jr z, main
    xor a
    ldh (low(FLAG)), a
    ldh a, (low(FRAMES))
    ldh (low(rSCX)), a
    jr main

vblank:
    push af
    ld a, 1
    ldh (low(FLAG)), a
    ldh a, (low(FRAMES))
    inc a
    ldh (low(FRAMES)), a
    pop af
    reti
