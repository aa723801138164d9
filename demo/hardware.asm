; Registers and fixed addresses of the machine, as the demo uses them.

rP1     equ $FF00       ; joypad: write $20 to read the directions, $10 the buttons
rTIMA   equ $FF05
rTMA    equ $FF06
rTAC    equ $FF07
rIF     equ $FF0F
rLCDC   equ $FF40
rSCY    equ $FF42
rSCX    equ $FF43
rLY     equ $FF44       ; the line being drawn, 0 to 153
rDMA    equ $FF46       ; a write copies 160 bytes from (value << 8) into OAM at once
rBGP    equ $FF47
rOBP0   equ $FF48
rOBP1   equ $FF49
rWY     equ $FF4A
rWX     equ $FF4B
rIE     equ $FFFF

; Sound. Channels 1 and 2 are squares (1 with a frequency sweep), 3 plays the
; 32 four-bit samples of the wave table, 4 is noise. A frequency value x gives
; 131072 / (2048 - x) Hz on a square and 65536 / (2048 - x) Hz on the wave.
rNR10   equ $FF10       ; channel 1 sweep: period, direction (8 = down), shift
rNR11   equ $FF11       ; duty (bits 7-6) and length load (length = 64 - n)
rNR12   equ $FF12       ; envelope: start volume, direction (8 = up), period
rNR13   equ $FF13       ; frequency, low 8 bits
rNR14   equ $FF14       ; trigger, length enable, frequency bits 10-8
rNR21   equ $FF16       ; channel 2: as NR11 to NR14
rNR22   equ $FF17
rNR23   equ $FF18
rNR24   equ $FF19
rNR30   equ $FF1A       ; channel 3 DAC on (bit 7)
rNR31   equ $FF1B       ; length load (length = 256 - n)
rNR32   equ $FF1C       ; output level
rNR33   equ $FF1D
rNR34   equ $FF1E
rNR41   equ $FF20       ; channel 4 length load (length = 64 - n)
rNR42   equ $FF21       ; envelope as NR12
rNR43   equ $FF22       ; noise clock shift, width (8 = 7-bit), divisor
rNR44   equ $FF23       ; trigger, length enable
rNR50   equ $FF24       ; left volume (bits 6-4) and right volume (2-0)
rNR51   equ $FF25       ; channels 4 to 1 to the left (bits 7-4) and right (3-0)
rNR52   equ $FF26       ; power (bit 7); switching it off clears FF10-FF25
WAVE_RAM equ $FF30      ; 16 bytes, two samples each, high nibble first

P1_DIRECTIONS equ $20   ; selects the direction keys onto the low nibble
P1_BUTTONS    equ $10   ; selects A, B, Select and Start
P1_NONE       equ $30

TAC_START equ $04
TAC_4096  equ $00       ; with TMA 0 the timer overflows about every 3.75 frames

NR52_ON     equ $80
NR30_DAC_ON equ $80
NR32_HALF   equ $40     ; the wave's samples at half their value
NRX4_TRIGGER equ $80    ; in NR14, NR24, NR34 and NR44: start the channel
NRX4_LENGTH  equ $40    ; stop it when its length runs out
DUTY_25     equ $40     ; duty in NR11 and NR21
DUTY_50     equ $80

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
