; Brick Bounce: the bundled demo cartridge.
;
; A ball-and-paddle game. The title screen waits for Start while a tall-sprite
; mascot bounces; in play the paddle (Left/Right) keeps the ball up, A serves,
; Start pauses, and every brick scores. The brick wall drifts sideways: the
; timer interrupt asks for one pixel of background scroll every other
; overflow, and collisions look the ball up in the tile map through the same
; scroll. The window is the status bar (score, high score, balls, level).
;
; Timing: the V-blank handler only starts the sprite DMA and raises a flag;
; the main loop halts until it sees the flag, writes the scroll and the
; status digits while the frame is still blank, then runs one frame of game
; logic, and ends with the sound's work of the frame (sound.asm). Nothing
; depends on the length of an instruction.
;
; The including file sets BATTERY: 1 builds the MBC1 + RAM + battery
; cartridge, which keeps the high score in cartridge RAM behind a signature,
; so a fresh, zeroed RAM reads as "no high score".

    include "hardware.asm"

; ---- Work RAM ----

shadow_oam   equ $C000          ; 160 bytes, DMA'd to OAM every V-blank (256-aligned)
vars         equ $C100
vblank_flag  equ vars + 0       ; set by the V-blank handler, cleared by wait_vblank
ticks        equ vars + 1       ; timer overflows, wrapping
state        equ vars + 2       ; one of the STATE_ values
joy          equ vars + 3       ; PAD_ bits held this frame
joy_new      equ vars + 4       ; PAD_ bits pressed since the last frame
ball_x       equ vars + 5       ; screen pixels of the ball's top left corner
ball_y       equ vars + 6
ball_dx      equ vars + 7       ; -2 to 2 pixels a step
ball_dy      equ vars + 8       ; -1 or 1
paddle_x     equ vars + 9       ; screen pixel of the paddle's left end
scroll_x     equ vars + 10      ; background scroll, written to SCX each frame
scroll_due   equ vars + 11      ; pixels of scroll the timer has asked for
balls        equ vars + 12      ; balls left, including the one in play
level        equ vars + 13      ; 1 to 9
bricks_left  equ vars + 14
wait_frames  equ vars + 15      ; countdown of the serve and game-over pauses
paused       equ vars + 16
steps        equ vars + 17      ; ball steps still to run this frame
mascot_x     equ vars + 18
mascot_y     equ vars + 19
mascot_dx    equ vars + 20
mascot_dy    equ vars + 21
score        equ vars + 24      ; 5 decimal digits, most significant first
hiscore      equ vars + 29      ; 5 decimal digits
tune_ptr     equ vars + 34      ; 2 bytes: the jingle's next note
tune_wait    equ vars + 36      ; frames to the jingle's next note, 0 = none playing
paused_heard equ vars + 37      ; paused as the last pause click had it
vars_end     equ vars + 38
stack_top    equ $E000

STATE_TITLE equ 0
STATE_SERVE equ 1
STATE_PLAY  equ 2
STATE_OVER  equ 3

; ---- Playfield geometry (screen pixels and map rows) ----

CEILING_Y     equ 8             ; map row 0 is the ceiling
BRICK_ROW     equ 2             ; first map row of bricks
BRICK_ROWS    equ 4
BRICKS        equ BRICK_ROWS * 16
PADDLE_Y      equ 104
PADDLE_WIDTH  equ 24
PADDLE_SPEED  equ 2
PADDLE_MAX_X  equ 160 - PADDLE_WIDTH
PADDLE_START  equ (160 - PADDLE_WIDTH) / 2
BALL_SIZE     equ 6
BALL_MAX_X    equ 160 - BALL_SIZE
LOST_Y        equ 120           ; the top of the status bar
SERVE_FRAMES  equ 120           ; the ball leaves by itself after two seconds
OVER_FRAMES   equ 180
MASCOT_TOP    equ 52
MASCOT_BOTTOM equ 68
MASCOT_MAX_X  equ 160 - 16
TIMER_START_LINE equ 105

; ---- Tiles ----

CHAR_BASE     equ 32            ; font tile n is character n + 32
TILE_SPACE    equ 0
TILE_DIGIT0   equ '0' - CHAR_BASE
TILE_BACKDROP equ 64
TILE_CEILING  equ 65
TILE_BRICK10  equ 66            ; left half; the right half follows; 20 and 30 after
TILE_BRICK20  equ 68
TILE_BRICK30  equ 70
TILE_RULE     equ 72

SPR_BALL        equ 1
SPR_PADDLE_LEFT equ 2           ; then the middle and the right end
SPR_MASCOT_LEFT equ 6           ; tall sprites: tiles 6-7 and 8-9
SPR_MASCOT_RIGHT equ 8

LCDC_PLAY  equ LCDC_ON | LCDC_WIN_9C00 | LCDC_WIN_ON | LCDC_OBJ_ON | LCDC_BG_ON
LCDC_TITLE equ LCDC_PLAY | LCDC_OBJ_TALL

STATUS_ROW1 equ WIN_MAP + 32
STATUS_ROW2 equ WIN_MAP + 64

; ---- Interrupt vectors ----

    org $40
    jp vblank_isr
    org $48
    reti
    org $50
    jp timer_isr
    org $58
    reti
    org $60
    reti

; ---- Cartridge header ----

    org $100
    nop
    jp start
    org $134
    if BATTERY
    db "BRICK BOUNCE SAV"
    else
    db "BRICK BOUNCE"
    endif
    org $147
    if BATTERY
    db $03, $00, $02            ; MBC1 + RAM + battery, 32 KB ROM, one 8 KB RAM bank
    else
    db $00, $00, $00            ; ROM only, 32 KB
    endif
    db $00, $00, $01            ; destination, licensee, version
    ; $14D-$14F: the checksums, set by gbasm -f

    org $150

; ---- Start-up ----

start:
    di
    ld sp, stack_top
    xor a
    ldh (rIE), a
    ldh (rIF), a
    ld hl, shadow_oam
    ld bc, vars_end - shadow_oam
    call clear_mem
    ld a, 3
    ld (balls), a
    ld a, 1
    ld (level), a
    call load_tiles
    ld a, %11100100             ; colour n is shade n
    ldh (rBGP), a
    ldh (rOBP0), a
    ldh (rOBP1), a
    ld a, LOST_Y
    ldh (rWY), a
    ld a, 7
    ldh (rWX), a
    xor a
    ldh (rSCX), a
    ldh (rSCY), a
    call load_hiscore
    call draw_status_bar
    ; The timer starts on a fixed line of the first frame, whatever the work
    ; above cost, so its overflows, and with them the wall's scroll steps,
    ; fall on the same lines of every frame in every run.
.timer_line:
    ldh a, (rLY)
    cp TIMER_START_LINE
    jr nz, .timer_line
    xor a
    ldh (rTMA), a
    ldh (rTIMA), a
    ld a, TAC_START | TAC_4096
    ldh (rTAC), a
    ld a, IE_VBLANK | IE_TIMER
    ldh (rIE), a
    xor a
    ldh (rIF), a
    call enter_title
    call sound_init
    ei

main_loop:
    call wait_vblank
    call frame_video
    call read_joypad
    ld a, (state)
    cp STATE_TITLE
    jr nz, .not_title
    call title_frame
    jr .frame_done
.not_title:
    cp STATE_SERVE
    jr nz, .not_serve
    call serve_frame
    jr .frame_done
.not_serve:
    cp STATE_PLAY
    jr nz, .not_play
    call play_frame
    jr .frame_done
.not_play:
    call over_frame
.frame_done:
    call sound_frame
    jr main_loop

; ---- Interrupt handlers ----

vblank_isr:
    push af
    ld a, high(shadow_oam)
    ldh (rDMA), a
    ld a, 1
    ld (vblank_flag), a
    pop af
    reti

timer_isr:
    push af
    ld a, (ticks)
    inc a
    ld (ticks), a
    and 1
    jr nz, .done
    ld a, (scroll_due)
    inc a
    ld (scroll_due), a
.done:
    pop af
    reti

; Halts until the V-blank handler has run since the last call.
wait_vblank:
    ld a, (vblank_flag)
    and a
    jr nz, .seen
    halt
    jr wait_vblank
.seen:
    xor a
    ld (vblank_flag), a
    ret

; The video work of every frame, done at the start of V-blank.
frame_video:
    ld a, (scroll_x)
    ldh (rSCX), a
    ld hl, score
    ld de, STATUS_ROW1 + 6
    call draw_digits
    ld hl, hiscore
    ld de, STATUS_ROW2 + 6
    call draw_digits
    ld a, (balls)
    add a, TILE_DIGIT0
    ld (STATUS_ROW1 + 19), a
    ld a, (level)
    add a, TILE_DIGIT0
    ld (STATUS_ROW2 + 19), a
    ret

; Reads the joypad into joy and joy_new (PAD_ bits, 1 = held).
read_joypad:
    ld a, P1_DIRECTIONS
    ldh (rP1), a
    ldh a, (rP1)
    cpl
    and $0F
    ld b, a
    ld a, P1_BUTTONS
    ldh (rP1), a
    ldh a, (rP1)
    cpl
    and $0F
    swap a
    or b
    ld b, a
    ld a, P1_NONE
    ldh (rP1), a
    ld a, (joy)
    cpl
    and b
    ld (joy_new), a
    ld a, b
    ld (joy), a
    ret

; ---- Title screen ----

enter_title:
    ld a, STATE_TITLE
    ld (state), a
    xor a
    ld (scroll_x), a
    ld (paused), a
    ld a, TILE_SPACE
    call fill_map
    ld hl, BG_MAP + 32
    ld a, TILE_CEILING
    ld b, 32
    call fill_row
    ld hl, text_title
    ld de, BG_MAP + 3 * 32 + 4
    call draw_text
    ld hl, text_help1
    ld de, BG_MAP + 11 * 32 + 2
    call draw_text
    ld hl, text_help2
    ld de, BG_MAP + 12 * 32 + 2
    call draw_text
    ld hl, text_help3
    ld de, BG_MAP + 13 * 32 + 2
    call draw_text
    call hide_sprites
    ld a, 24
    ld (mascot_x), a
    ld a, MASCOT_TOP
    ld (mascot_y), a
    ld a, 1
    ld (mascot_dx), a
    ld (mascot_dy), a
    ld a, LCDC_TITLE
    ldh (rLCDC), a
    ret

title_frame:
    ld hl, text_press_start
    ld a, (ticks)
    and 8
    jr z, .shown
    ld hl, text_blank
.shown:
    ld de, BG_MAP + 5 * 32 + 4
    call draw_text
    call move_mascot
    ld a, (joy_new)
    and PAD_START
    ret z
    jp start_game

move_mascot:
    ld a, (mascot_dx)
    ld b, a
    ld a, (mascot_x)
    add a, b
    ld (mascot_x), a
    and a
    jr z, .turn_x
    cp MASCOT_MAX_X
    jr c, .vertical
.turn_x:
    ld a, b
    cpl                         ; negated
    inc a
    ld (mascot_dx), a
.vertical:
    ld a, (mascot_dy)
    ld b, a
    ld a, (mascot_y)
    add a, b
    ld (mascot_y), a
    cp MASCOT_TOP
    jr z, .turn_y
    cp MASCOT_BOTTOM
    jr nz, .place
.turn_y:
    ld a, b
    cpl                         ; negated
    inc a
    ld (mascot_dy), a
.place:
    ld hl, shadow_oam
    ld a, (mascot_x)
    add a, 8
    ld c, a
    ld a, (mascot_y)
    add a, 16
    ld b, a
    ld (hl+), a
    ld a, c
    ld (hl+), a
    ld a, SPR_MASCOT_LEFT
    ld (hl+), a
    xor a
    ld (hl+), a
    ld a, b
    ld (hl+), a
    ld a, c
    add a, 8
    ld (hl+), a
    ld a, SPR_MASCOT_RIGHT
    ld (hl+), a
    xor a
    ld (hl), a
    ret

; ---- A game ----

start_game:
    ld hl, score
    ld bc, 5
    call clear_mem
    ld a, 3
    ld (balls), a
    ld a, 1
    ld (level), a
    call build_level
    call jingle_start
    jp serve

; Draws a fresh wall of bricks and starts the scroll from 0.
build_level:
    call hide_sprites
    ld a, TILE_BACKDROP
    call fill_map
    ld hl, BG_MAP
    ld a, TILE_CEILING
    ld b, 32
    call fill_row
    ld hl, BG_MAP + BRICK_ROW * 32
    ld a, TILE_BRICK30
    call brick_row
    ld a, TILE_BRICK20
    call brick_row
    ld a, TILE_BRICK20
    call brick_row
    ld a, TILE_BRICK10
    call brick_row
    ld a, BRICKS
    ld (bricks_left), a
    xor a
    ld (scroll_x), a
    ld (scroll_due), a
    ld a, LCDC_PLAY
    ldh (rLCDC), a
    ret

; Writes 16 bricks of the kind whose left half is tile a from hl on.
brick_row:
    ld c, a
    ld b, 16
.brick:
    ld a, c
    ld (hl+), a
    inc a
    ld (hl+), a
    dec b
    jr nz, .brick
    ret

; Puts the ball on the paddle and waits for A or the end of the countdown.
serve:
    ld a, STATE_SERVE
    ld (state), a
    ld a, PADDLE_START
    ld (paddle_x), a
    ld a, SERVE_FRAMES
    ld (wait_frames), a
    call place_ball
    jp update_sprites

place_ball:
    ld a, (paddle_x)
    add a, (PADDLE_WIDTH - BALL_SIZE) / 2
    ld (ball_x), a
    ld a, PADDLE_Y - BALL_SIZE
    ld (ball_y), a
    ret

serve_frame:
    call consume_scroll
    call move_paddle
    call place_ball
    call update_sprites
    ld a, (joy_new)
    and PAD_A
    jr nz, .launch
    ld hl, wait_frames
    dec (hl)
    ret nz
.launch:
    ; Away from the nearer wall.
    ld b, 1
    ld a, (paddle_x)
    cp PADDLE_START
    jr c, .direction
    ld b, -1
.direction:
    ld a, b
    ld (ball_dx), a
    ld a, -1
    ld (ball_dy), a
    ld a, STATE_PLAY
    ld (state), a
    ret

play_frame:
    ld a, (joy_new)
    and PAD_START
    call nz, toggle_pause
    ld a, (paused)
    and a
    ret nz
    call consume_scroll
    call move_paddle
    ld a, (level)
    cp 3
    ld a, 1
    jr c, .speed
    ld a, 2
.speed:
    ld (steps), a
.step:
    call move_ball
    ld a, (state)
    cp STATE_PLAY
    jr nz, .done
    ld hl, steps
    dec (hl)
    jr nz, .step
.done:
    ld a, (state)
    cp STATE_OVER
    ret z
    jp update_sprites

; PAUSED covers the middle of the status bar's rule while the game stands.
toggle_pause:
    ld a, (paused)
    xor 1
    ld (paused), a
    jr z, .resume
    ld hl, text_paused
    ld de, WIN_MAP + 7
    jp draw_text
.resume:
    ld hl, WIN_MAP + 7
    ld a, TILE_RULE
    ld b, 6
    jp fill_row

; Takes one pixel of the scroll the timer asked for.
consume_scroll:
    di
    ld a, (scroll_due)
    and a
    jr z, .none
    dec a
    ld (scroll_due), a
    ld a, (scroll_x)
    inc a
    ld (scroll_x), a
.none:
    ei
    ret

move_paddle:
    ld a, (joy)
    ld b, a
    ld a, (paddle_x)
    bit 1, b                    ; PAD_LEFT
    jr z, .right
    sub PADDLE_SPEED
    jr nc, .right
    xor a
.right:
    bit 0, b                    ; PAD_RIGHT
    jr z, .store
    add a, PADDLE_SPEED
    cp PADDLE_MAX_X + 1
    jr c, .store
    ld a, PADDLE_MAX_X
.store:
    ld (paddle_x), a
    ret

; One step of the ball: walls, ceiling, bricks, paddle, and the floor.
move_ball:
    ld a, (ball_dx)
    ld b, a
    ld a, (ball_x)
    add a, b
    cp 200                      ; past the left edge: wrapped below 0
    jr c, .not_left
    xor a
    jr .bounce_x
.not_left:
    cp BALL_MAX_X + 1
    jr c, .x_done
    ld a, BALL_MAX_X
.bounce_x:
    ld c, a
    ld a, b
    cpl                         ; negated
    inc a
    ld (ball_dx), a
    call sfx_wall
    ld a, c
.x_done:
    ld (ball_x), a
    ld a, (ball_dy)
    ld b, a
    ld a, (ball_y)
    add a, b
    cp CEILING_Y
    jr nc, .below_ceiling
    ld a, CEILING_Y
    ld (ball_y), a
    ld a, 1
    ld (ball_dy), a
    jp sfx_wall
.below_ceiling:
    ld (ball_y), a
    call hit_brick
    ld a, (state)
    cp STATE_PLAY
    ret nz                      ; the wall was cleared
    call hit_paddle
    ld a, (ball_y)
    cp LOST_Y
    ret c
    call sfx_lost
    ld hl, balls
    dec (hl)
    jp nz, serve
    jp game_over

; Clears the brick under the ball's leading edge, if any, and bounces.
hit_brick:
    ld a, (ball_y)
    ld b, a
    ld a, (ball_dy)
    bit 7, a
    ld a, b
    jr nz, .probe
    add a, BALL_SIZE - 1        ; moving down: the bottom edge leads
.probe:
    srl a
    srl a
    srl a
    cp BRICK_ROW
    ret c
    cp BRICK_ROW + BRICK_ROWS
    ret nc
    ld c, a                     ; the row, for the brick's note
    ld l, a
    ld h, 0
    add hl, hl
    add hl, hl
    add hl, hl
    add hl, hl
    add hl, hl
    ld de, BG_MAP
    add hl, de
    ; The map column under the ball's centre, through the scroll, rounded
    ; down to the brick's left half (bricks start on even columns).
    ld a, (scroll_x)
    ld b, a
    ld a, (ball_x)
    add a, BALL_SIZE / 2
    add a, b
    srl a
    srl a
    srl a
    and %00011110
    ld e, a
    ld d, 0
    add hl, de
    ld a, (hl)
    sub TILE_BRICK10
    ret c
    cp TILE_RULE - TILE_BRICK10
    ret nc
    srl a
    inc a                       ; tens of points: 1, 2 or 3
    ld b, a
    ld a, TILE_BACKDROP
    ld (hl+), a
    ld (hl), a
    ld a, (ball_dy)
    cpl                         ; negated
    inc a
    ld (ball_dy), a
    call sfx_brick
    ld a, b
    call add_tens
    ld hl, bricks_left
    dec (hl)
    ret nz
    ld a, (level)
    cp 9
    jr nc, .rebuild
    inc a
    ld (level), a
.rebuild:
    call build_level
    call jingle_level
    jp serve

; Bounces a falling ball off the paddle; where it lands sets the angle.
hit_paddle:
    ld a, (ball_dy)
    bit 7, a
    ret nz
    ld a, (ball_y)
    add a, BALL_SIZE - 1
    cp PADDLE_Y
    ret c
    cp PADDLE_Y + 4
    ret nc
    ld a, (paddle_x)
    ld b, a
    ld a, (ball_x)
    add a, BALL_SIZE / 2 + 2    ; the centre, with 2 pixels of grace each side
    sub b
    cp PADDLE_WIDTH + 4
    ret nc
    ld b, -2
    cp 6
    jr c, .angle
    ld b, -1
    cp 12
    jr c, .angle
    ld b, 2
    cp 22
    jr nc, .angle
    ld b, 1
    cp 16
    jr nc, .angle
    ld a, (ball_dx)             ; the middle keeps the direction
    bit 7, a
    jr z, .angle
    ld b, -1
.angle:
    ld a, b
    ld (ball_dx), a
    ld a, -1
    ld (ball_dy), a
    ld a, PADDLE_Y - BALL_SIZE
    ld (ball_y), a
    jp sfx_paddle

; Adds a tens of points to the score.
add_tens:
    ld hl, score + 3
    ld c, 4
.digit:
    add a, (hl)
    cp 10
    jr c, .store
    sub 10
    ld (hl), a
    dec hl
    ld a, 1
    dec c
    jr nz, .digit
    ret                         ; past 99999 the carry is dropped
.store:
    ld (hl), a
    ret

game_over:
    ld a, STATE_OVER
    ld (state), a
    ld a, OVER_FRAMES
    ld (wait_frames), a
    call hide_sprites
    xor a
    ld (scroll_x), a            ; so that the message is where the text says
    ld hl, text_game_over
    ld de, BG_MAP + 8 * 32 + 5
    call draw_text
    call check_hiscore
    ret

over_frame:
    ld hl, wait_frames
    dec (hl)
    jp z, enter_title
    ret

; Takes the score as the high score when it is higher, and keeps it.
check_hiscore:
    ld hl, score
    ld de, hiscore
    ld b, 5
.compare:
    ld a, (de)
    cp (hl)
    jr c, .higher
    ret nz
    inc hl
    inc de
    dec b
    jr nz, .compare
    ret
.higher:
    ld hl, score
    ld de, hiscore
    ld b, 5
    call copy_bytes
    call save_hiscore
    ld hl, text_new_record
    ld de, BG_MAP + 10 * 32 + 3
    jp draw_text

; ---- High score in cartridge RAM ----
; "H", "S", five digits, then the digits' sum xor SAVE_KEY.

SAVE_KEY equ $5A

load_hiscore:
    if BATTERY
    ld a, $0A
    ld (RAM_ENABLE), a
    ld hl, CART_RAM
    ld a, (hl+)
    cp 'H'
    jr nz, .none
    ld a, (hl+)
    cp 'S'
    jr nz, .none
    ld bc, $0500                ; b digits to go, c their sum
.digit:
    ld a, (hl+)
    cp 10
    jr nc, .none
    add a, c
    ld c, a
    dec b
    jr nz, .digit
    ld a, c
    xor SAVE_KEY
    cp (hl)
    jr nz, .none
    ld hl, CART_RAM + 2
    ld de, hiscore
    ld b, 5
    call copy_bytes
.none:
    xor a
    ld (RAM_ENABLE), a
    endif
    ret

save_hiscore:
    if BATTERY
    ld a, $0A
    ld (RAM_ENABLE), a
    ld hl, CART_RAM
    ld a, 'H'
    ld (hl+), a
    ld a, 'S'
    ld (hl+), a
    ld de, hiscore
    ld bc, $0500
.digit:
    ld a, (de)
    inc de
    ld (hl+), a
    add a, c
    ld c, a
    dec b
    jr nz, .digit
    ld a, c
    xor SAVE_KEY
    ld (hl), a
    xor a
    ld (RAM_ENABLE), a
    endif
    ret

; ---- Drawing helpers ----

draw_status_bar:
    ld hl, WIN_MAP
    ld a, TILE_RULE
    ld b, 20
    call fill_row
    ld hl, text_status1
    ld de, STATUS_ROW1
    call draw_text
    ld hl, text_status2
    ld de, STATUS_ROW2
    jp draw_text

update_sprites:
    ld hl, shadow_oam
    ld a, (ball_y)
    add a, 16
    ld (hl+), a
    ld a, (ball_x)
    add a, 8
    ld (hl+), a
    ld a, SPR_BALL
    ld (hl+), a
    xor a
    ld (hl+), a
    ld a, (paddle_x)
    add a, 8
    ld b, a
    ld c, SPR_PADDLE_LEFT
    ld d, 3
.paddle:
    ld a, PADDLE_Y + 16
    ld (hl+), a
    ld a, b
    ld (hl+), a
    add a, 8
    ld b, a
    ld a, c
    ld (hl+), a
    inc c
    xor a
    ld (hl+), a
    dec d
    jr nz, .paddle
    ret

hide_sprites:
    ld hl, shadow_oam
    ld bc, 160
    jp clear_mem

; Writes the zero-terminated text at hl to the map from de on.
draw_text:
    ld a, (hl+)
    and a
    ret z
    sub CHAR_BASE
    ld (de), a
    inc de
    jr draw_text

; Writes the five digits at hl as tiles from de on.
draw_digits:
    ld b, 5
.digit:
    ld a, (hl+)
    add a, TILE_DIGIT0
    ld (de), a
    inc de
    dec b
    jr nz, .digit
    ret

; Fills the background map with tile a.
fill_map:
    ld hl, BG_MAP
    ld bc, 32 * 32
    jr fill_mem

; Writes tile a b times from hl on.
fill_row:
    ld (hl+), a
    dec b
    jr nz, fill_row
    ret

clear_mem:
    xor a
; Fills bc bytes (at least 1) from hl on with a.
fill_mem:
    ld d, a
.byte:
    ld a, d
    ld (hl+), a
    dec bc
    ld a, b
    or c
    jr nz, .byte
    ret

; Copies b bytes (1 to 255) from hl on to de on.
copy_bytes:
    ld a, (hl+)
    ld (de), a
    inc de
    dec b
    jr nz, copy_bytes
    ret

; Copies b times four bytes (0 for 256) from hl on to de on, four a turn:
; the start-up copies run before the timer starts, and the fewer steps they
; take, the further they stay from the line it starts on.
copy_quads:
    ld a, (hl+)
    ld (de), a
    inc de
    ld a, (hl+)
    ld (de), a
    inc de
    ld a, (hl+)
    ld (de), a
    inc de
    ld a, (hl+)
    ld (de), a
    inc de
    dec b
    jr nz, copy_quads
    ret

; The tile data comes in whole tiles, so every copy is a whole number of
; four-byte steps.
load_tiles:
    ; The font has one bit plane; both planes get it, so it draws in colour 3.
    ld hl, font
    ld de, TILES_9000
    ld b, (font_end - font) / 4
.font:
    ld a, (hl+)
    ld (de), a
    inc de
    ld (de), a
    inc de
    ld a, (hl+)
    ld (de), a
    inc de
    ld (de), a
    inc de
    ld a, (hl+)
    ld (de), a
    inc de
    ld (de), a
    inc de
    ld a, (hl+)
    ld (de), a
    inc de
    ld (de), a
    inc de
    dec b
    jr nz, .font
    ld hl, bg_tiles
    ld de, TILES_9000 + TILE_BACKDROP * 16
    ld b, (bg_tiles_end - bg_tiles) / 4
    call copy_quads
    ld hl, sprite_tiles
    ld de, TILES_8000
    ld b, (sprite_tiles_end - sprite_tiles) / 4
    jp copy_quads

; ---- Texts ----

text_title:       db "BRICK BOUNCE", 0
text_press_start: db "PRESS START", 0
text_blank:       db "           ", 0
text_help1:       db "LEFT RIGHT: MOVE", 0
text_help2:       db "A: SERVE", 0
text_help3:       db "START: PAUSE", 0
text_status1:     db "SCORE 00000  BALLS 3", 0
text_status2:     db "HI    00000  LEVEL 1", 0
text_paused:      db "PAUSED", 0
text_game_over:   db "GAME OVER", 0
text_new_record:  db "NEW HIGH SCORE", 0

    include "sound.asm"
    include "graphics.asm"
