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
// its directory removes it. A file new in a sticky, world-writable directory
// is created 0600: what the program writes there (a snapshot holds the
// game's RAM) is the user's alone. Once the rename is done the directory is
// flushed too, so that after a power cut the name holds the old file or the
// new one.
#pragma once

#include <string>
#include <string_view>

namespace gb {

// GXSaveMemoryToFile, saying in `refusal` why it wrote nothing when one of
// the rules above refused it ("it is not a regular file"); `refusal` is
// emptied after a success and after a failure of the disk or the directory.
int GXSaveMemoryToFile(const void* block, int size, const char* path, std::string* refusal);

// Why a write of `path` would be refused now (GXMayReplaceFile's reason), or
// "" when it would not: what an error box says after a failed write.
std::string SaveRefusalOf(const char* path);

// 1 when every link on the way to `path` is one GXSaveMemoryToFile would
// follow (it is there or not); 0 with the reason in `why`. A link refused for
// writing is not followed for reading either, so that what it names cannot
// end up in a file the program writes.
int GXMayFollowLinks(const char* path, std::string* why);

// Opens `path` for a stream written as the run goes (a trace, a log, a
// recording), emptied, under the rules above: a link another user planted
// in a shared directory is not followed, another user's file there is not
// written into, and anything but a regular file is refused at once, without
// waiting on a FIFO, except the null device, which takes the output away. The descriptor, or -1
// with the reason in `why`; with `read_back` it may be read as well.
int OpenOutputFile(const char* path, std::string* why, bool read_back = false);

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
