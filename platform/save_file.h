// The one writer of whole files (battery RAM, snapshots, grabs, prefs), and
// the rules it keeps in directories that other users may share.
//
// GXSaveMemoryToFile (declared with the other runtime services in gfx_mem.h)
// writes the bytes to a temporary file beside the target and renames it over
// the target once every byte is on disk. Before that it decides what the
// target is, and refuses, writing nothing:
//   - a symbolic link in a sticky, world-writable directory (such as /tmp)
//     that belongs neither to the user who runs the program nor to the
//     directory's owner: it may have been planted to redirect the write;
//   - anything but a regular file at the end of the links (a FIFO, a device,
//     a directory), which a rename would replace;
//   - a file the user may not write (mode 0444, say), which a rename in a
//     writable directory would otherwise replace all the same.
// Temporary names are ".gb-save-PID-RANDOM.tmp", created exclusively and
// retried when taken. A temporary file whose writer is no longer running and
// that is over an hour old was left by a killed write: the next write into
// its directory removes it.
#pragma once

#include <string>
#include <string_view>

namespace gb {

// Why the last GXSaveMemoryToFile wrote nothing, when it was refused by one
// of the rules above ("it is not a regular file"); empty after a success or
// after a failure of the disk or the directory.
const std::string& GXSaveRefusal();

// 1 when GXSaveMemoryToFile could replace or create `path` now; 0 with the
// reason in `reason` ("it is read-only", "its directory is not writable",
// or one of the refusals above).
int GXMayReplaceFile(const char* path, std::string* reason);

// 1 for a name GXSaveMemoryToFile gives its temporary files.
int IsSaveTemporaryName(std::string_view name);

// Temporary files left by writers that are gone are removed once they are
// this old.
constexpr long StaleTemporarySeconds = 3600;

}  // namespace gb
