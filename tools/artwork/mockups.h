// Pictures for looking at the artwork by eye: previews of the files and
// mock-ups of the front end's screens composed from them.
#pragma once

#include "media/picture.h"

namespace gb::artwork {

// Writes the picture as a binary PPM, each pixel `scale` times across and
// down. Colour 0 shows as `see_through` when that is set, so that the
// see-through parts of a piece stand out from its black. Returns 1 or 0.
int WritePreview(const Picture* picture, const char* path, int scale, const GXColor* see_through);

// Loads the artwork from `gfx_dir` the way the front end does (the screen
// palette laid out, pictures turned into images, three fonts) and draws its
// screens with the blit queue: the game screen, the menu, the file
// requester, the palette and keyboard dialogs, an error box and a font
// sample sheet, each a PPM in `out_dir`. Returns 1, or 0 when anything failed
// to load or write (it has said what on standard error).
int WriteMockups(const char* gfx_dir, const char* out_dir, int scale);

}  // namespace gb::artwork
