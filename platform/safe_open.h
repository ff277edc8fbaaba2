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

}  // namespace platform
