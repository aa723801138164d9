// The battery file's name, held while its game plays.
//
// Two cartridges whose names differ only in case (game.gb, GAME.GB) give one
// battery file, and a hard link to a cartridge may give another; so what two
// sessions must not share is the battery file, by its name, not the
// cartridge. The name is held as a socket bound in the abstract namespace to
// the battery file's directory (its device and inode, however the path
// spells it) and its file name: the kernel lets only one process bind it and
// lets it go with the process, however that ends, and nothing is created on
// disk. A second session asks the holder's socket which process holds it and
// finds, among that process's open files, the cartridge it holds a flock on.
#pragma once

#include <string>

namespace gb {

// Takes the name of the battery file at `path` for this process. 1 when it is
// held now, the socket that holds it in *lock (to be closed when the game
// ends), or when the file's directory cannot be looked at (then *lock is -1
// and nothing is guarded: no file could be written there either), or when
// the name is bound by a process that does not listen, or by another user who
// could not replace a file in that directory (then *lock is -1 too). 0 when
// another process holds it: `holder` is then the file name of the cartridge
// that process plays, or "" when this user may not see it.
int TakeBatteryName(const char* path, int* lock, std::string* holder);

}  // namespace gb
