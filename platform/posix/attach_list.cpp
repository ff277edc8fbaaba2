// The listing of the doors serving their sysop side here.
#include "platform/posix/attach_list.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/posix/clock.h"
#include "platform/posix/untrusted_peer.h"

namespace posix {

// Finds the door sockets in the current directory, asks each who is in chat, and prints the
// answers as a table. NodesServedHere fixes the nodes and their order; it uses lstat, so a
// symbolic link to a socket is not counted. ListNodes then puts the question to all of them at
// once in a single poll loop with one shared deadline, so a stuck door does not add its delay to
// the others'. Each node ends up with either a status or a problem text, and FormatListing shows
// one or the other.
std::vector<std::string> NodesServedHere() {
  std::vector<std::string> nodes;
  DIR* dir = ::opendir(".");
  if (!dir) return nodes;
  while (const dirent* entry = ::readdir(dir)) {
    std::string node;
    struct stat st {};
    if (attach::NodeOfSocketName(entry->d_name, node) && ::lstat(entry->d_name, &st) == 0 &&
        S_ISSOCK(st.st_mode)) {
      nodes.push_back(node);
    }
  }
  ::closedir(dir);
  std::sort(nodes.begin(), nodes.end());
  return nodes;
}

namespace {

// One node's conversation. An fd of -1 means it is over or never began, and the loop in ListNodes
// passes over it.
struct Query {
  int fd = -1;
  bool connecting = false;  // the connection is not through yet
  std::string toSend;
  attach::FrameReader reader;
};

// May be called again on a finished query: the descriptor is closed once, and the first problem
// noted stays. ListNodes relies on this when it finishes everything at the end.
void Finish(Query& query, NodeListing& listing, const std::string& problem) {
  if (query.fd >= 0) ::close(query.fd);
  query.fd = -1;
  if (!listing.answered && listing.problem.empty()) listing.problem = problem;
}

std::string ConnectProblem(int err) {
  if (err == ECONNREFUSED) return "no door running (a socket left from an earlier run)";
  if (err == EACCES || err == EPERM) return "not this user's door";
  return std::strerror(err);
}

// In a directory others can write, someone else may listen in a door's
// place: a stranger is not asked, and nothing it says is read.
bool ServedByUs(Query& query, NodeListing& listing) {
  std::string why;
  if (PeerIsUserOrRoot(query.fd, ::geteuid(), why)) return true;
  Finish(query, listing, why);
  return false;
}

// Sends what is left of the question; false when the door has gone.
bool SendRest(Query& query) {
  while (!query.toSend.empty()) {
    const ssize_t n =
        ::send(query.fd, query.toSend.data(), query.toSend.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      query.toSend.erase(0, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // A full socket buffer is no failure: the rest stays in toSend and is tried again after
      // POLLOUT. Other errors mean the door is gone.
      return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
  }
  return true;
}

}  // namespace

std::vector<NodeListing> ListNodes(double seconds) {
  std::vector<NodeListing> listings;
  std::vector<Query> queries;
  for (const std::string& node : NodesServedHere()) {
    NodeListing listing;
    listing.node = node;
    Query query;
    const std::string name = attach::SocketName(node);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (name.size() < sizeof addr.sun_path) {
      std::memcpy(addr.sun_path, name.data(), name.size());
      query.fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    }
    if (query.fd < 0) {
      listing.problem = "cannot ask it";
    } else if (::connect(query.fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 ||
               errno == EAGAIN || errno == EINPROGRESS) {
      // A door too busy to take the connection yet is waited for like one
      // that is slow to answer.
      query.connecting = errno == EAGAIN || errno == EINPROGRESS;
      query.toSend = attach::Frame(attach::kWho, "");
      if (!query.connecting) ServedByUs(query, listing);
    } else {
      Finish(query, listing, ConnectProblem(errno));
    }
    listings.push_back(listing);
    queries.push_back(std::move(query));
  }

  const double until = MonotonicSeconds() + seconds;
  for (;;) {
    std::vector<pollfd> fds;
    std::vector<std::size_t> which;
    for (std::size_t i = 0; i < queries.size(); ++i) {
      Query& query = queries[i];
      if (query.fd < 0) continue;
      if (!query.connecting && !SendRest(query)) {
        Finish(query, listings[i], "the door closed the connection");
        continue;
      }
      const short events =
          static_cast<short>(query.connecting || !query.toSend.empty() ? POLLOUT : POLLIN);
      fds.push_back(pollfd{query.fd, events, 0});
      which.push_back(i);
    }
    const double left = until - MonotonicSeconds();
    if (fds.empty() || left <= 0) break;
    if (::poll(fds.data(), fds.size(), static_cast<int>(left * 1000) + 1) < 0 && errno != EINTR) {
      break;
    }
    for (std::size_t k = 0; k < fds.size(); ++k) {
      if (fds[k].revents == 0) continue;
      Query& query = queries[which[k]];
      NodeListing& listing = listings[which[k]];
      if (query.connecting) {
        int err = 0;
        socklen_t length = sizeof err;
        ::getsockopt(query.fd, SOL_SOCKET, SO_ERROR, &err, &length);
        if (err != 0) {
          Finish(query, listing, ConnectProblem(err));
        } else if (ServedByUs(query, listing)) {
          query.connecting = false;
        }
        continue;
      }
      if (!(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[1024];
      const ssize_t n = ::recv(query.fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) {
        query.reader.Feed(std::string_view(buffer, static_cast<std::size_t>(n)));
      } else if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
        continue;
      }
      char type = 0;
      std::string payload;
      if (query.reader.Next(type, payload)) {
        if (type == attach::kStatus && attach::ParseStatus(payload, listing.status)) {
          listing.answered = true;
          Finish(query, listing, "");
        } else {
          Finish(query, listing, type == attach::kRefused ? payload : "an answer not understood");
        }
      } else if (n <= 0) {
        // An older door that knows no listing closes without an answer.
        Finish(query, listing, "the door closed the connection without an answer");
      }
    }
  }
  for (std::size_t i = 0; i < queries.size(); ++i) {
    Finish(queries[i], listings[i], "no answer (the door may be stopped or busy)");
  }
  return listings;
}

std::string FormatListing(const std::vector<NodeListing>& nodes) {
  // Every field came from a socket (or its name) that may be a stranger's.
  auto column = [](const std::string& field, std::size_t width) {
    std::string text = EscapedForTerminal(field);
    if (text.size() < width) text.resize(width, ' ');
    return text + " ";
  };
  std::string out = column("NODE", 6) + column("CALLER", 30) + column("SINCE", 19) + "SYSOP\n";
  for (const NodeListing& n : nodes) {
    if (!n.answered) {
      out += column(n.node, 6) + "(" + EscapedForTerminal(n.problem) + ")\n";
      continue;
    }
    const bool inChat = !n.status.caller.empty() && n.status.caller != " ";
    out += column(n.node, 6) + column(inChat ? n.status.caller : "(not in chat yet)", 30) +
           column(inChat ? n.status.since : "-", 19) + (n.status.attached ? "attached" : "-") +
           (n.status.watching > 0 ? ", " + std::to_string(n.status.watching) + " watching" : "") +
           "\n";
  }
  return out;
}

int RunList(const std::string& program) {
  char buffer[4096];
  const char* here = ::getcwd(buffer, sizeof buffer);
  DIR* dir = ::opendir(".");
  if (!dir) {
    std::fprintf(stderr, "%s: cannot read the directory %s: %s\n", program.c_str(),
                 EscapedForTerminal(here ? here : ".").c_str(), std::strerror(errno));
    return 1;
  }
  ::closedir(dir);
  const std::vector<NodeListing> nodes = ListNodes();
  if (nodes.empty()) {
    std::printf("No door serves its sysop side in %s.\n",
                EscapedForTerminal(here ? here : ".").c_str());
    return 0;
  }
  std::fputs(FormatListing(nodes).c_str(), stdout);
  return 0;
}

}  // namespace posix
