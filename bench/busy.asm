; A cartridge that keeps the processor busy, for the speed figures of
; bench/callgrind.sh: it never halts and never idles in a polling loop. The
; LCD shows a scrolled background, a window and 40 sprites; every frame the
; V-blank routine copies the sprites to OAM by DMA from a routine in high RAM,
; scrolls, and reads the joypad, while the main loop does the work a game
; does between frames: moving sprites, a pseudo-random generator, a checksum
; with 16-bit arithmetic, a bubble-sort pass, a table-driven jump and a copy,
; with its stack in work RAM. Assemble with: gbasm -f -o BUSY.GB busy.asm

rP1    equ $FF00
rNR50  equ $FF24
rLCDC  equ $FF40
rSCY   equ $FF42
rSCX   equ $FF43
rDMA   equ $FF46
rBGP   equ $FF47
rOBP0  equ $FF48
rOBP1  equ $FF49
rWY    equ $FF4A
rWX    equ $FF4B
rIE    equ $FFFF

OAM_COPY   equ $C100    ; 40 sprites of 4 bytes, copied to OAM by DMA
VELOCITY   equ $C200    ; dy, dx of each sprite
RANDOM_TAB equ $C300    ; 64 pseudo-random bytes
SORT_TAB   equ $C380    ; 16 bytes, one bubble pass per main loop
COPY_TAB   equ $C400    ; 32 bytes copied from the random table
SEED       equ $C500    ; 2 bytes of generator state
FRAME_FLAG equ $C502    ; set by the V-blank routine
FRAMES     equ $C503
PAD        equ $C504
SUM        equ $C505    ; 2 bytes
SCX_STEP   equ $C507
HRAM_DMA   equ $FF80

    org $40
    jp vblank

    org $100
    nop
    jp start

    org $134
    db "BUSY"
    org $147
    db 0, 0, 0          ; ROM ONLY, 32 KB, no cartridge RAM

    org $150
start:
    di
    ld sp, $DFFF
    ; 64 tiles of patterns at $8000
    ld hl, $8000
    ld bc, $0400
.tiles:
    ld a, l
    rrca
    xor h
    ld (hl+), a
    dec bc
    ld a, b
    or c
    jr nz, .tiles
    ; both maps: tile numbers 0 to 63 in a diagonal pattern
    ld hl, $9800
    ld bc, $0800
.map:
    ld a, l
    add a, h
    and $3F
    ld (hl+), a
    dec bc
    ld a, b
    or c
    jr nz, .map
    ; the DMA routine goes to high RAM, where it runs while OAM is copied
    ld hl, dma_routine
    ld c, low(HRAM_DMA)
    ld b, dma_end - dma_routine
.copy_dma:
    ld a, (hl+)
    ld (c), a
    inc c
    dec b
    jr nz, .copy_dma
    ; 40 sprites spread over the screen, with velocities of 1 to 3
    ld hl, OAM_COPY
    ld de, VELOCITY
    ld b, 40
.sprites:
    ld a, b
    swap a
    and $70
    add a, 16
    ld (hl+), a         ; y
    ld a, b
    add a, a
    add a, a
    add a, 8
    ld (hl+), a         ; x
    ld a, b
    and $3F
    ld (hl+), a         ; tile
    ld a, b
    and $30
    ld (hl+), a         ; palette and x flip
    ld a, b
    and 1
    inc a
    ld (de), a          ; dy
    inc de
    ld a, b
    and 2
    inc a
    ld (de), a          ; dx
    inc de
    dec b
    jr nz, .sprites
    ld hl, SEED
    ld (hl), $A5
    inc hl
    ld (hl), $3C
    ld a, $E4
    ldh (rBGP), a
    ldh (rOBP0), a
    ld a, $1B
    ldh (rOBP1), a
    ld a, 112
    ldh (rWY), a
    ld a, 7
    ldh (rWX), a
    ld a, $F3           ; LCD, window at $9C00, window, tiles at $8000, sprites, background
    ldh (rLCDC), a
    ld a, $01
    ldh (rIE), a
    ei

main:
    call move_sprites
    call random_fill
    call checksum
    call sort_pass
    call copy_table
    ld a, (FRAMES)
    and 3
    call dispatch
    ld a, (FRAME_FLAG)
    or a
    jr z, main
    xor a
    ld (FRAME_FLAG), a
    ld hl, FRAMES
    inc (hl)
    ld a, (hl)
    ldh (rSCY), a
    jp main

; Moves every sprite by its velocity and bounces it off the screen edges.
move_sprites:
    ld hl, OAM_COPY
    ld de, VELOCITY
    ld b, 40
.next:
    ld a, (de)          ; dy
    add a, (hl)
    cp 16
    jr c, .bounce_y
    cp 152
    jr c, .store_y
.bounce_y:
    ld a, (de)
    cpl
    inc a
    ld (de), a
    add a, (hl)
.store_y:
    ld (hl+), a
    inc de
    ld a, (de)          ; dx
    add a, (hl)
    cp 8
    jr c, .bounce_x
    cp 160
    jr c, .store_x
.bounce_x:
    ld a, (de)
    cpl
    inc a
    ld (de), a
    add a, (hl)
.store_x:
    ld (hl+), a
    inc de
    inc hl
    inc hl
    dec b
    jr nz, .next
    ret

; A 16-bit shift-register generator fills the random table.
random_fill:
    ld hl, SEED
    ld e, (hl)
    inc hl
    ld d, (hl)
    ld hl, RANDOM_TAB
    ld b, 64
.step:
    srl d
    rr e
    jr nc, .no_tap
    ld a, d
    xor $B4
    ld d, a
.no_tap:
    ld a, e
    xor d
    ld (hl+), a
    dec b
    jr nz, .step
    ld hl, SEED
    ld (hl), e
    inc hl
    ld (hl), d
    ret

; Adds the random table into a 16-bit sum, with a call per byte.
checksum:
    ld hl, RANDOM_TAB
    ld bc, 0
    ld d, 64
.add:
    ld a, (hl+)
    call add_to_bc
    dec d
    jr nz, .add
    ld hl, SUM
    ld (hl), c
    inc hl
    ld (hl), b
    ret

add_to_bc:
    push hl
    ld l, a
    ld h, 0
    add hl, bc
    ld b, h
    ld c, l
    pop hl
    ret

; One pass of a bubble sort over 16 bytes, refilled from the random table
; when the pass swaps nothing.
sort_pass:
    ld hl, SORT_TAB
    ld c, 0
    ld b, 15
.compare:
    ld a, (hl+)
    cp (hl)
    jr c, .in_order
    jr z, .in_order
    ld e, (hl)
    ld (hl), a
    dec hl
    ld (hl), e
    inc hl
    inc c
.in_order:
    dec b
    jr nz, .compare
    ld a, c
    or a
    ret nz
    ld hl, RANDOM_TAB
    ld de, SORT_TAB
    ld b, 16
.refill:
    ld a, (hl+)
    ld (de), a
    inc de
    dec b
    jr nz, .refill
    ret

; Copies 32 bytes with a pointer pair saved on the stack.
copy_table:
    ld hl, RANDOM_TAB + 16
    ld de, COPY_TAB
    ld b, 32
.byte:
    push bc
    ld a, (hl+)
    ld (de), a
    inc de
    pop bc
    dec b
    jr nz, .byte
    ret

; Jumps through a table of four routines by the number in A.
dispatch:
    add a, a
    ld e, a
    ld d, 0
    ld hl, dispatch_table
    add hl, de
    ld a, (hl+)
    ld h, (hl)
    ld l, a
    jp (hl)

dispatch_table:
    dw task_sound, task_palette, task_bits, task_none

task_sound:
    ld a, (FRAMES)
    and $77
    ldh (rNR50), a
    ret

task_palette:
    ld a, (FRAMES)
    bit 4, a
    ld a, $E4
    jr z, .set
    ld a, $D2
.set:
    ldh (rBGP), a
    ret

task_bits:
    ld a, (PAD)
    bit 0, a
    jr z, .no_right
    ld hl, SCX_STEP
    inc (hl)
.no_right:
    set 7, a
    res 6, a
    ld (PAD), a
task_none:
    ret

; Once per frame: sprites to OAM, scroll, joypad.
vblank:
    push af
    push bc
    push de
    push hl
    call HRAM_DMA
    ldh a, (rSCX)
    inc a
    ldh (rSCX), a
    call read_joypad
    ld a, 1
    ld (FRAME_FLAG), a
    pop hl
    pop de
    pop bc
    pop af
    reti

; Both joypad lines, read twice each as games do to let them settle.
read_joypad:
    ld a, $20
    ldh (rP1), a
    ldh a, (rP1)
    ldh a, (rP1)
    cpl
    and $0F
    swap a
    ld b, a
    ld a, $10
    ldh (rP1), a
    ldh a, (rP1)
    ldh a, (rP1)
    cpl
    and $0F
    or b
    ld (PAD), a
    ld a, $30
    ldh (rP1), a
    ret

dma_routine:
    ld a, high(OAM_COPY)
    ldh (rDMA), a
    ld a, 40
.wait:
    dec a
    jr nz, .wait
    ret
dma_end:
