; The demo cartridge as ROM ONLY: the high score lasts until power-off.
BATTERY equ 0
    include "game.asm"
