// The program's wiring: the outputs of the machine and the display's frame
// work are installed here, from the top, so that no module calls upwards.
#pragma once

namespace gb {

// Points the machine's port at the display-method dispatch and the joypad,
// the display's FrameUpdate at the front end's IngameUpdate, and the mouse's
// LoadPointer at the picture reader.
void InstallPorts();

}  // namespace gb
