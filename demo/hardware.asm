; Registers and fixed addresses of the machine, as the demo uses them.

rP1     equ $FF00       ; joypad: write $20 to read the directions, $10 the buttons
rTIMA   equ $FF05
rTMA    equ $FF06
rTAC    equ $FF07
rIF     equ $FF0F
rNR10   equ $FF10       ; sound: square 1's sweep
rNR11   equ $FF11       ; duty and length
rNR12   equ $FF12       ; start volume, envelope direction and period
rNR13   equ $FF13       ; frequency, low 8 bits
rNR14   equ $FF14       ; trigger, length enable, frequency bits 8-10
rNR21   equ $FF16       ; square 2, as square 1 without the sweep
rNR22   equ $FF17
rNR23   equ $FF18
rNR24   equ $FF19
rNR41   equ $FF20       ; noise: length
rNR42   equ $FF21       ; volume and envelope
rNR43   equ $FF22       ; shift, width, divisor
rNR44   equ $FF23       ; trigger, length enable
rNR50   equ $FF24       ; master volume, left and right
rNR51   equ $FF25       ; which channel goes to which side
rNR52   equ $FF26       ; sound on
rLCDC   equ $FF40
rSCY    equ $FF42
rSCX    equ $FF43
rDMA    equ $FF46       ; a write copies 160 bytes from (value << 8) into OAM at once
rBGP    equ $FF47
rOBP0   equ $FF48
rOBP1   equ $FF49
rWY     equ $FF4A
rWX     equ $FF4B
rIE     equ $FFFF

P1_DIRECTIONS equ $20   ; selects the direction keys onto the low nibble
P1_BUTTONS    equ $10   ; selects A, B, Select and Start
P1_NONE       equ $30

TAC_START equ $04
TAC_4096  equ $00       ; with TMA 0 the timer overflows about every 3.75 frames

SOUND_ON      equ $80
SOUND_TRIGGER equ $C0   ; NRx4: trigger with the length counter on

IE_VBLANK equ $01
IE_TIMER  equ $04

LCDC_ON         equ $80
LCDC_WIN_9C00   equ $40
LCDC_WIN_ON     equ $20
LCDC_OBJ_TALL   equ $04 ; sprites of 8 x 16
LCDC_OBJ_ON     equ $02
LCDC_BG_ON      equ $01

BG_MAP      equ $9800
WIN_MAP     equ $9C00
TILES_8000  equ $8000   ; sprite tiles, numbered from 0
TILES_9000  equ $9000   ; background and window tiles 0 to 127

CART_RAM    equ $A000
RAM_ENABLE  equ $0000   ; $0A enables cartridge RAM on a real controller, 0 disables it

; Joypad bits as read_joypad packs them: 1 = held.
PAD_RIGHT  equ $01
PAD_LEFT   equ $02
PAD_UP     equ $04
PAD_DOWN   equ $08
PAD_A      equ $10
PAD_B      equ $20
PAD_SELECT equ $40
PAD_START  equ $80
