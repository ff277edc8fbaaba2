// Opening a file by a name that others may have a hand in (the node
// directory, the drop file's directory, a path on the command line) without
// being led by a symbolic link someone else planted there.
#pragma once

#include <sys/types.h>

#include <string>

namespace platform {

// open(2) with `flags` and `mode`, except:
// - a symbolic link anywhere on the path is followed only when it is owned by
//   this process's effective user or by root (the rule of the kernel's
//   protected_symlinks, applied everywhere); any other link is refused;
// - O_CREAT creates a missing file with O_EXCL semantics: what is opened is
//   either the file that was there (through trusted links only) or a new one
//   this call made, never something slipped in between the test and the create.
// O_CLOEXEC is always added. Returns the descriptor, or -1 with errno set and
// a reason for the sysop in `error` (the refused link and its owner, or the
// system's own text).
int OpenSafely(const std::string& path, int flags, mode_t mode, std::string& error);

// What a file in a place others may write is for, and so who else may have
// had a hand in it. Every kind must be a regular file with one name, owned
// by this process's user or by root; beyond that:
// - kReadOnly (configuration, drop file, MACROS.DEF): writable by no other
//   user; group-writable only when the group is this process's own group
//   (the sysop's shared group may keep the BBS's files);
// - kWritten (the activity log): writable by no one but its owner, so no
//   one else can forge or change a record;
// - kPrivate (the chat transcript): as kWritten, and readable by no other
//   user outside this process's own group.
enum class FileKind { kReadOnly, kWritten, kPrivate };

// True when the open file `fd` may be used as `kind`; false with the reason
// ("is not a regular file", "is owned by uid 4242, neither this user nor
// root", ...).
bool MayUse(int fd, FileKind kind, std::string& error);

// OpenSafely without waiting (a FIFO or a device never holds the door in
// open(2)), then MayUse: the descriptor, or -1 with the reason.
int OpenChecked(const std::string& path, int flags, mode_t mode, FileKind kind, std::string& error);

}  // namespace platform
