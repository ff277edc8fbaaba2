// The local side of a door that runs without a terminal of its own: a
// Unix-domain socket in the node's directory (TALKDOOn.SOCK, mode 0600) on
// which sysops attach with `talkdoor --attach n` or `--watch n`. Each (an
// AttachedSysop, one of the sysop's viewers) is sent the screen as it
// stands, then what changes on it; the first to attach types as on a local
// terminal, the others watch. Nobody attached: the console keeps its cells
// and no key arrives.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/attach_frames.h"
#include "platform/posix/attached_sysop.h"
#include "platform/posix/clock.h"
#include "platform/posix/console_driver.h"
#include "platform/posix/viewer.h"

namespace posix {

class AttachServer : public IdleSource {
 public:
  // A sysop who connects must say what terminal they have within this time.
  static constexpr double kGreetingSeconds = 5;
  static constexpr double kAcceptPauseSeconds = 1;
  // Descriptors a connection may not take: the door's own files (the log's
  // record at the end above all) must still open while sysops' connections
  // crowd the socket.
  static constexpr int kDescriptorsKeptFree = 4;
  // Serves `console` for node `node` on SocketName(node) in the current
  // directory. A stale socket left by a run that crashed is replaced; the
  // socket of a door still serving the node is left alone (no socket then).
  // The attached sysop joins `viewers` while attached (the server's own list
  // when none is given).
  AttachServer(ConsoleDriver& console, const std::string& node, Viewers* viewers = nullptr);
  ~AttachServer() override;
  AttachServer(const AttachServer&) = delete;
  AttachServer& operator=(const AttachServer&) = delete;

  bool Listening() const { return listen_ >= 0; }
  bool Attached() const { return sysop_ && sysop_->Attached(); }
  // Sysops watching beside the one who types (or with nobody typing).
  int Watching() const { return static_cast<int>(watchers_.size()); }
  static constexpr std::size_t kMaxWatchers = 8;
  // A sysop has attached since the door started (and may have left since).
  bool SysopCame() const { return sysopCame_; }
  // Why there is no socket; "" while listening.
  const std::string& problem() const { return problem_; }
  // The socket's full path.
  const std::string& path() const { return path_; }

  // Sends what changed on the screen to the attached sysop, as far as the
  // connection takes it without waiting.
  void Flush();

  // IdleSource
  // A server on the machine's list of viewers is painted with the list
  // before each wait (Machine::FlushLocal); one with a list of its own
  // paints its viewers here.
  void BeforeWait() override {
    if (&viewers_ == &ownViewers_) Flush();
  }
  void Watch(PollFds& fds, double& wakeWithin) override;
  void AfterWait(const pollfd* fds, std::size_t count) override;

  // The attached sysop's keys, as its viewer gives them.
  std::string ReadKey();

  // Who is in chat, for a listing (--list): the caller's name in UTF-8 and
  // since when ("mm-dd-yyyy hh:mm:ss").
  void ChatStarted(const std::string& caller, const std::string& since);

 private:
  // A connection that has not yet said what it wants: to attach, or who is in chat.
  struct Newcomer {
    int fd = -1;
    double since = 0;
    attach::FrameReader reader;
  };
  static constexpr std::size_t kMaxNewcomers = 8;

  void Listen(const std::string& name);
  void Accept();
  void Refuse(int fd, const std::string& why);
  // False once the newcomer has been answered or has gone.
  bool ReadNewcomer(Newcomer& newcomer);
  void AnswerNewcomers(const pollfd* fds, std::size_t count, double now);
  // The first to attach types; the rest, and whoever asked to, watch.
  void Greet(Newcomer& newcomer, const std::string& payload, bool wantsToType);
  // A viewer leaves the list once its connection is gone.
  void LetGoOfGone();
  // The typing sysop hears who came or went.
  void TellTypist(const std::string& what);

  ConsoleDriver& console_;
  std::string node_;
  std::string name_;  // relative to the node's directory, as bound
  std::string path_;
  std::string problem_;
  int listen_ = -1;
  int descriptorLimit_ = 0;  // the process's, read once
  dev_t dev_ = 0;
  ino_t ino_ = 0;

  std::vector<Newcomer> newcomers_;
  std::string caller_, chatSince_;

  Viewers ownViewers_;
  Viewers& viewers_;
  std::unique_ptr<AttachedSysop> sysop_;
  std::vector<std::unique_ptr<AttachedSysop>> watchers_;
  std::size_t watchedWatchers_ = 0;
  bool sysopCame_ = false;
  bool watchedListen_ = false, watchedClient_ = false;
  // Out of descriptors (EMFILE, ENFILE): the listening socket is not watched
  // until this monotonic time or until one of ours is closed, or its waiting
  // connections would wake every wait at once.
  double acceptPausedUntil_ = 0;
  std::size_t watchedNewcomers_ = 0;
};

}  // namespace posix
