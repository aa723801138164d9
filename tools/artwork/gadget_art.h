// The gadgets picture: every piece of the front end's dialogs, each at the
// place where the front end cuts it out.
//
// Colour 0 is see-through wherever a piece is copied, so it is kept for the
// space around the pieces and for what lies outside a rounded edge; opaque
// black has a colour of its own. The picture has at most 32 colours, which
// the front end gives screen colours 80 to 111.
#pragma once

#include "media/picture.h"
#include "platform/gfx_mem.h"

namespace gb::artwork {

constexpr int GadgetsWidth = 320;
constexpr int GadgetsHeight = 256;

// Pieces of the picture (X, Y, Width, Height).
constexpr GXRect FileSelector{0, 0, 320, 196};  // the whole file requester
constexpr GXRect ButtonUp{0, 197, 75, 17};
constexpr GXRect SliderDown{76, 197, 10, 11};
constexpr GXRect SliderUp{76, 209, 10, 11};
constexpr GXRect DownKnob{87, 203, 6, 13};
constexpr GXRect PaletteNormal{132, 203, 15, 15};
constexpr GXRect PaletteHighlight{178, 203, 15, 15};
constexpr GXRect BackTile{145, 218, 31, 31};
constexpr GXRect CornerTL{232, 203, 7, 7};
constexpr GXRect CornerTR{239, 203, 7, 7};
constexpr GXRect CornerBR{239, 211, 7, 7};
constexpr GXRect CornerBL{232, 211, 7, 7};
constexpr GXRect TitleBox{0, 0, 320, 18};  // the top of FileSelector
constexpr GXRect PaletteSlider{177, 226, 142, 30};
constexpr GXRect PaletteLine{1, 235, 142, 20};

// Places on the screen that the file requester fills in over FileSelector.
constexpr GXRect StringGadget{5, 181, 201, 12};
constexpr GXRect FileTitle{12, 3, 301, 12};
constexpr GXRect List{10, 20, 192, 156};
constexpr GXRect SlideSide{209, 32, 8, 149};

// The requester's buttons and slider arrows, drawn by the front end.
constexpr int RequesterButtonX = 234;
constexpr int RequesterButtonTop = 66;  // first of four, 23 rows apart
constexpr int RequesterButtonStep = 23;
constexpr int RequesterArrowX = 208;
constexpr int RequesterUpArrowY = 21;
constexpr int RequesterDownArrowY = 181;

// Where a colour slider's knob runs: the row under it, from the track's top.
constexpr int SliderKnobRow = 14;
constexpr int SliderTravel = 136;  // knob positions 0 to this

Picture* MakeGadgets();

}  // namespace gb::artwork
