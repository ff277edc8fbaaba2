// --notify COMMAND: a command run when a chat starts with nobody at the
// door's screen, so the sysop can be paged. It runs detached: through
// /bin/sh -c, in its own session, with nothing of the door's but its
// environment (and TALKDOOR_NODE, _CALLER, _SYSOP, _DIR, _SOCKET), output to
// /dev/null, never waited for.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace posix {

using Environment = std::vector<std::pair<std::string, std::string>>;

// Starts `command`; its process id, or -1 with a reason in `error`.
pid_t StartDetached(const std::string& command, const Environment& extra, std::string& error);

// Collects started commands once they have ended, without waiting for any,
// so none lingers as a zombie while the door runs.
class DetachedChildren {
 public:
  void Add(pid_t pid) { pids_.push_back(pid); }
  void Reap();

 private:
  std::vector<pid_t> pids_;
};

}  // namespace posix
