; Sound effects: short blips and bursts, kept quiet (half volume, short
; envelopes and lengths, so nothing drones on).
;
; Channel 1 answers the ball on the paddle and the walls and falls when a
; ball is lost; channel 2 rings the bricks, higher the higher the row; the
; wave channel plays the jingles at the start of a game and of each level;
; the noise channel clicks on pause and rumbles under the lost ball.
;
; An effect is a record of register values written in one go by play_sfx;
; the game calls the effect where the event happens, after the frame's
; scroll has been taken, so the game's timing stays as it was. A jingle is
; a list of notes that sound_frame steps once a frame at the end of the
; frame's work; the pause click is sound_frame's too, so that a press of
; Start adds no work before the scroll is taken.

; Frequency values (see rNR10): the squares' notes ...
SQ_A4 equ 1750
SQ_E5 equ 1849
SQ_G5 equ 1881
SQ_A5 equ 1899
SQ_C6 equ 1923
; ... and the wave's, an octave below the same value on a square.
WV_C5 equ 1923
WV_E5 equ 1949
WV_G5 equ 1964
WV_C6 equ 1985
WV_E6 equ 1998
WV_G6 equ 2006

NOTE_ON equ NRX4_TRIGGER | NRX4_LENGTH

; Switches the sound on from a known state: power off clears every sound
; register, whatever the boot left in them.
sound_init:
    xor a
    ldh (rNR52), a
    ld a, NR52_ON
    ldh (rNR52), a
    ld a, $FF                   ; every channel to both sides
    ldh (rNR51), a
    ld a, $55                   ; three quarters of full volume on both sides
    ldh (rNR50), a
    ld hl, wave_triangle        ; the wave DAC is off until the table is in
    ld de, WAVE_RAM
    ld b, 16
.wave:
    ld a, (hl+)
    ld (de), a
    inc de
    dec b
    jr nz, .wave
    ld a, NR30_DAC_ON
    ldh (rNR30), a
    ld a, NR32_HALF
    ldh (rNR32), a
    xor a
    ld (tune_wait), a
    ld (paused_heard), a
    ret

; Writes an effect record: the low byte of its first register, how many
; registers follow it, then their values. hl points at the record; keeps bc
; and de.
play_sfx:
    push bc
    ld a, (hl+)
    ld c, a
    ld a, (hl+)
    ld b, a
.register:
    ld a, (hl+)
    ldh (c), a
    inc c
    dec b
    jr nz, .register
    pop bc
    ret

; The effects keep bc and de.

sfx_paddle:
    ld hl, fx_paddle
    jr play_sfx

sfx_wall:
    ld hl, fx_wall
    jr play_sfx

; c: the map row of the brick.
sfx_brick:
    push de
    ld a, c
    sub BRICK_ROW
    add a, a
    add a, a
    add a, a                    ; eight bytes a record
    ld e, a
    ld d, 0
    ld hl, fx_bricks
    add hl, de
    pop de
    jr play_sfx

sfx_lost:
    ld hl, fx_lost_tone
    call play_sfx
    ld hl, fx_lost_noise
    jr play_sfx

sfx_pause:
    ld hl, fx_pause
    jr play_sfx

; hl: a jingle, started by the next sound_frame (the one of this frame).
start_tune:
    ld a, l
    ld (tune_ptr), a
    ld a, h
    ld (tune_ptr + 1), a
    ld a, 1
    ld (tune_wait), a
    ret

jingle_start:
    ld hl, tune_start
    jr start_tune

jingle_level:
    ld hl, tune_level
    jr start_tune

; The end of every frame: the jingle's next note when it is due, and the
; click when the game was paused or resumed.
sound_frame:
    ld a, (tune_wait)
    and a
    jr z, .click
    dec a
    ld (tune_wait), a
    jr nz, .click
    ld a, (tune_ptr)
    ld l, a
    ld a, (tune_ptr + 1)
    ld h, a
    ld a, (hl+)                 ; frames of this note, 0 at the end
    and a
    jr z, .click
    ld (tune_wait), a
    ld a, (hl+)
    ldh (rNR31), a
    ld a, (hl+)
    ldh (rNR33), a
    ld a, (hl+)
    ldh (rNR34), a
    ld a, l
    ld (tune_ptr), a
    ld a, h
    ld (tune_ptr + 1), a
.click:
    ld a, (paused)
    ld b, a
    ld a, (paused_heard)
    cp b
    ret z
    ld a, b
    ld (paused_heard), a
    jr sfx_pause

; ---- Effect records ----

fx_paddle:                      ; 440 Hz, 55 ms
    db low(rNR10), 5, $00, DUTY_50 | (64 - 14), $92, low(SQ_A4), high(SQ_A4) | NOTE_ON
fx_wall:                        ; 1,048 Hz, 31 ms, softer
    db low(rNR10), 5, $00, DUTY_50 | (64 - 8), $61, low(SQ_C6), high(SQ_C6) | NOTE_ON
fx_bricks:                      ; one a row from the top, 62 ms each, padded to 8
    db low(rNR21), 4, DUTY_25 | (64 - 16), $A1, low(SQ_C6), high(SQ_C6) | NOTE_ON, 0, 0
    db low(rNR21), 4, DUTY_25 | (64 - 16), $A1, low(SQ_A5), high(SQ_A5) | NOTE_ON, 0, 0
    db low(rNR21), 4, DUTY_25 | (64 - 16), $A1, low(SQ_G5), high(SQ_G5) | NOTE_ON, 0, 0
    db low(rNR21), 4, DUTY_25 | (64 - 16), $A1, low(SQ_E5), high(SQ_E5) | NOTE_ON, 0, 0
fx_lost_tone:                   ; from 880 Hz down by 1/128 every 8 ms, 0.56 s
    db low(rNR10), 5, $1F, DUTY_50, $C3, low(SQ_A5), high(SQ_A5) | NRX4_TRIGGER
fx_lost_noise:                  ; a thump of 0.12 s
    db low(rNR41), 4, 0, $81, $54, NRX4_TRIGGER
fx_pause:                       ; a 16 ms tick
    db low(rNR41), 4, 64 - 4, $A1, $11, NOTE_ON

; ---- Jingles: frames to the next note, length load, frequency ----

tune_start:                     ; C E G C, rising
    db 6, 256 - 20, low(WV_C5), high(WV_C5) | NOTE_ON
    db 6, 256 - 20, low(WV_E5), high(WV_E5) | NOTE_ON
    db 6, 256 - 20, low(WV_G5), high(WV_G5) | NOTE_ON
    db 16, 256 - 56, low(WV_C6), high(WV_C6) | NOTE_ON
    db 0
tune_level:                     ; G C E G, a fourth higher
    db 5, 256 - 16, low(WV_G5), high(WV_G5) | NOTE_ON
    db 5, 256 - 16, low(WV_C6), high(WV_C6) | NOTE_ON
    db 5, 256 - 16, low(WV_E6), high(WV_E6) | NOTE_ON
    db 16, 256 - 56, low(WV_G6), high(WV_G6) | NOTE_ON
    db 0

; One rise and fall over the 32 samples: a soft tone.
wave_triangle:
    db $01, $23, $45, $67, $89, $AB, $CD, $EF
    db $FE, $DC, $BA, $98, $76, $54, $32, $10
