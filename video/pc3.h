// Display method 3: method 1's picture with the Game Boy's sound. Every slot
// but InitMachine, Sound and PlayStart is method 1's, so a game runs, draws
// and reads its registers exactly as under method 1; the sound register
// writes also feed the synthesis, which starts afresh with each game.
#pragma once

#include <cstdint>

namespace gb {

int InitMachine3();
void TrashMachine3();
void Sound3(std::uint8_t reg, std::uint8_t value);
// A cartridge starts the sound as the console's boot program leaves it; a
// snapshot rebuilds it from the registers in its image.
void PlayStart3(bool restored);

}  // namespace gb
