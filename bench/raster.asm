; A cartridge that sets up each line in the H-blank before it, as raster
; effects do: the STAT interrupt's mode 0 source runs a routine that writes
; SCX for the next line from a table of 256 offsets (a wave), and the main
; loop halts in between. Under the console's rules (CPU=1) each such write
; lands after its line's mode 3, so the line is drawn as it stands, at the
; write; bench/README.md has what a frame of it costs. Assemble with:
; gbasm -f -o RASTER.GB raster.asm

rSTAT  equ $FF41
rLCDC  equ $FF40
rSCX   equ $FF43
rLY    equ $FF44
rBGP   equ $FF47
rIF    equ $FF0F
rIE    equ $FFFF
WAVE   equ $C000    ; 256 offsets, one a line
PHASE  equ $C100    ; the wave's start, moved on each frame

    org $48
    jp hblank

    org $100
    nop
    jp start

    org $134
    db "RASTER"
    org $147
    db 0, 0, 0          ; ROM ONLY, 32 KB, no cartridge RAM

    org $150
start:
    di
    ld sp, $DFFF
.vbl:
    ldh a, (low(rLY))
    cp 144
    jr nz, .vbl
    xor a
    ldh (low(rLCDC)), a
    ; tiles of stripes at $8000, the map tile numbers by column
    ld hl, $8000
    ld bc, $0800
.tiles:
    ld a, l
    and $0C
    jr z, .stripe
    ld a, $F0
.stripe:
    ld (hl+), a
    dec bc
    ld a, b
    or c
    jr nz, .tiles
    ld hl, $9800
    ld bc, $0400
.map:
    ld a, l
    and $1F
    ld (hl+), a
    dec bc
    ld a, b
    or c
    jr nz, .map
    ; the wave: a triangle of 0 to 15 and back
    ld hl, WAVE
.wave:
    ld a, l
    and $1F
    cp 16
    jr c, .up
    cpl
    and $0F
.up:
    ld (hl+), a
    ld a, l
    or a
    jr nz, .wave
    xor a
    ld (PHASE), a
    ld a, $E4
    ldh (low(rBGP)), a
    ld a, $08           ; STAT: the mode 0 source
    ldh (low(rSTAT)), a
    ld a, $02
    ldh (low(rIE)), a
    xor a
    ldh (low(rIF)), a
    ld a, $91
    ldh (low(rLCDC)), a
    ei
.idle:
    halt
    jr .idle

; In the H-blank of line LY: SCX for line LY + 1.
hblank:
    push af
    push hl
    ldh a, (low(rLY))
    inc a
    ld hl, PHASE
    add a, (hl)
    ld l, a
    ld h, high(WAVE)
    ld a, (hl)
    ldh (low(rSCX)), a
    ldh a, (low(rLY))
    cp 143
    jr nz, .done
    ld hl, PHASE
    inc (hl)
.done:
    pop hl
    pop af
    reti
