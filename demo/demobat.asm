; The demo cartridge with MBC1, RAM and battery: the high score is kept.
BATTERY equ 1
    include "game.asm"
