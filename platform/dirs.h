// Volumes and directory listings for the file requester.
//
// The volumes are the mount points of the real file systems of the mount
// table, each ending with "/"; kernel and pseudo file systems (proc, sysfs,
// cgroups, device nodes and the like) hold nothing a user would pick and are
// left out. The table is read in one go, so it cannot change between
// counting its entries and copying them.
//
// A directory listing is a singly linked list in the reverse of the order
// the directory yielded its entries, without "." and "..", each entry marked
// as directory or file. An entry whose kind cannot be read (a dangling link,
// or one removed while the listing was made) is listed as a file.
#pragma once

#include <cstdint>
#include <string_view>

namespace gb {

struct GXDirEntry {
  GXDirEntry* Next;     // null at the end of the list
  char* Name;           // the entry's name without the directory, owned
  std::int32_t IsFile;  // 0 for a directory, 1 otherwise
};

// Where GXMakeVolumeInfo reads the mount table ("/proc/self/mounts"); tests
// point it elsewhere.
extern const char* MountTablePath;

// The mount table is read up to this size; a larger one is cut there, at
// the end of its last whole line.
constexpr long MaxMountTableBytes = 1L << 20;

// A new null-terminated array of new strings, the volumes in table order, and
// their count through `count`. When the table cannot be read or lists no real
// file system the one volume is "/".
char** GXMakeVolumeInfo(int* count);
// Releases the array and its strings; null is allowed.
void GXKillVolumeInfo(char** volumes);

// Stores the listing of the directory `path` (which ends with "/", or is
// empty for the current directory) through `list` (null when empty) and
// returns 1; returns 0, with nothing stored, when it cannot be opened.
int GXMakeDirectoryInfo(const char* path, GXDirEntry** list);
// Releases every node and its name; null is allowed.
void GXKillDirectoryInfo(GXDirEntry* list);

// A new copy of `text`, or null when memory runs out.
char* StringDuplicate(const char* text);

// The rules GXMakeVolumeInfo applies to one line of the mount table, for it
// and its tests. A line is "SOURCE MOUNT-POINT TYPE OPTIONS ..." with space,
// tab, newline and backslash written as \040, \011, \012 and \134.
// 1 when a file system of this type holds the user's files.
int IsRealFileSystem(std::string_view type, std::string_view mount_point);
// 1 when the line names a real file system, with its mount point decoded into
// `out` (`room` bytes) and ending with "/"; 0 for any other line, and for a
// mount point that does not fit.
int VolumeOfMountLine(std::string_view line, char* out, int room);

}  // namespace gb
