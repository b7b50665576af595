// api/files/file_tree.h: copying and removing items with everything below
// them. A tree is walked through directory descriptors (openat and its
// kin), and no symbolic link inside it is ever followed: a link is copied
// as a link with the same target and removed as a link, whatever it points
// to. Only the directories above the item named by a path are reached
// through links. Copies take what `cp -r` takes: file contents, the
// permission bits less the process's umask (directories are written with
// their owner's bits on, then given their own), link targets; not owners,
// times or special files (a fifo, socket or device fails the copy). The
// walks go level by level without recursion and keep the descriptors of a
// few levels only, so a tree of any depth runs out of neither stack nor
// descriptors; a directory reopened on the way back up must be the one the
// walk came down from (a tree moved meanwhile stops it, ESTALE), and a
// directory met again below itself (a mount loop) stops it too (ELOOP).
// Results are errno values, 0 on success. Stateless; any thread.
#pragma once
#include <optional>
#include <string>

namespace files {

// Copies the item at source to destination, which must not exist. A failure
// can leave part of the copy behind; the caller removes it.
[[nodiscard]] int copyItem(const std::string& source, const std::string& destination);

// Removes the item at the path: a file or link, or a directory with
// everything in it. Stops at the first failure. Refuses the root (EBUSY)
// and a path whose last component is "." or ".." (EINVAL): removing either
// would reach items the path does not name. With ownCopy (a partial copy
// this process made), a directory the copy left without its owner's bits
// gets them back before it is emptied.
[[nodiscard]] int removeItem(const std::string& path, bool ownCopy = false);

// Renames the item at from to to unless something is there (EEXIST). On
// a file system that cannot refuse atomically, it looks first.
[[nodiscard]] int renameWithoutReplacing(const std::string& from, const std::string& to);

// Whether the path names the directory or an item below it, as the disk
// sees them (links of the leading components followed; paths need not
// exist).
[[nodiscard]] bool isSameOrInside(const std::string& path, const std::string& directory);

// The whole target of the symbolic link, however long; none (errno set)
// when it cannot be read.
[[nodiscard]] std::optional<std::string> readLinkTarget(int directoryFd, const std::string& path);

}  // namespace files
