// Display method 2: every slot stands ready and does nothing, so the machine
// runs without a picture while the front end keeps the screen up to date.
#pragma once

#include <cstdint>

namespace gb {

int InitMachine2();
void TrashMachine2();
void RefreshScreen2();
void RefreshLine2(std::uint8_t line);
void RefreshSprites2();
std::uint8_t SourceColor2(std::uint8_t colour);
void Sound2(std::uint8_t reg, std::uint8_t value);
std::uint8_t SIOSend2(std::uint8_t value);
std::uint8_t SIOReceive2(std::uint8_t* value);

}  // namespace gb
