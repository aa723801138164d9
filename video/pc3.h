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
// The synthesis's state, made up to the game's clock, for a snapshot's sound
// section; a restored one plays on from it.
int SaveSound3(std::uint8_t* out);
void RestoreSound3(const std::uint8_t* in);

}  // namespace gb
