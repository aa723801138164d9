// The printer on the link port, as the program attaches it, and the files
// its prints become.
//
// Each print is written beside the game in play as a PNG named after its
// file without the extension ("games/Quest.gb" prints "games/Quest-print-001.png",
// the first number whose name is free, up to MaxPrintNumber), 160 pixels
// wide: the margin before the image, the image, the margin after it, each
// margin PrintMarginRows white rows a feed, the shades as four greys from
// white to black. The write is the safe writer's; one that fails says so on
// standard error and in the window's notice, and the game goes on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "machine/printer.h"

namespace gb {

// A feed of the paper is the height of one data packet's band of tiles.
constexpr int PrintMarginRows = 16;
constexpr int MaxPrintNumber = 999;
constexpr const char* PrintedNotice = "printed ";  // then the file's name
constexpr const char* PrintFailedNotice = "print not written";

// "DIR/NAME-print-NNN.png" for the game file `game_path`: NAME its file name
// without what follows its last dot (a name that starts with its only dot
// keeps it), the number three digits at least.
std::string PrintFileName(std::string_view game_path, int number);

// The 8-bit RGB picture of a print: 160 pixels a row, margins included.
std::vector<std::uint8_t> PrintPicture(const PrintJob& job, int* height);

// Writes the print beside `game_path` under the first free name; 1 with the
// name in `written`, 0 with the reason in `why`.
int WritePrint(const PrintJob& job, std::string_view game_path, std::string* written,
               std::string* why);

// Plugs the program's printer into the link port of the machine in play,
// emptied; its prints go beside the game in play.
void AttachPrinter();

}  // namespace gb
