// Names from the file system on the terminal.
#pragma once

#include <string>
#include <string_view>

namespace gb {

// `name` with every control byte (below 0x20, and 0x7F) written as \xNN, so
// that a file name cannot send commands to the terminal it is printed on.
std::string PrintableName(std::string_view name);

}  // namespace gb
