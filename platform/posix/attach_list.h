// Who is in chat here: every door serving its sysop side on a socket in the
// current directory, asked over that socket without attaching (--list, and
// --attach without a node when several doors run).
#pragma once

#include <string>
#include <vector>

#include "platform/posix/attach_frames.h"

namespace posix {

// The nodes with a socket in the current directory, sorted.
std::vector<std::string> NodesServedHere();

struct NodeListing {
  std::string node;
  bool answered = false;
  attach::Status status;  // when answered
  std::string problem;    // why not: no door running, no answer, ...
};

// Asks every socket at once and waits at most `seconds` for all the
// answers, so a socket whose door does not answer never holds the listing.
std::vector<NodeListing> ListNodes(double seconds = 2);

// The listing as the sysop reads it: a header and one line per node.
std::string FormatListing(const std::vector<NodeListing>& nodes);

// --list: prints the listing; the exit status (0, or 1 when the directory
// cannot be read).
int RunList(const std::string& program);

}  // namespace posix
