// One sysop attached on the node's socket, as a viewer: the screen goes out
// in output frames, painted for the sysop's own terminal, and the keys come
// in raw and are decoded with that terminal's type. A watcher is the same
// viewer typing nothing; it never holds the door back.
#pragma once

#include <memory>
#include <string>

#include "platform/posix/attach_frames.h"
#include "platform/posix/brief_notice.h"
#include "platform/posix/console_driver.h"
#include "platform/posix/keyboard.h"
#include "platform/posix/size_notice.h"
#include "platform/posix/viewer.h"

namespace posix {

class AttachedSysop : public Viewer {
 public:
  // The door holds its screen updates while this much is still unsent to a
  // slow sysop; the cells keep them, so nothing is lost and the painting
  // catches up once the connection takes more.
  static constexpr std::size_t kBacklog = 16 * 1024;
  // A watcher that has read nothing of what it was sent for this long has
  // stopped reading (a client suspended, a terminal that takes nothing): it
  // is let go. The typing sysop is waited for. While a watcher has something
  // unread the door looks once every kLookSeconds.
  static constexpr double kStallSeconds = 5;
  static constexpr double kLookSeconds = 1;
  // What the kernel holds for a watcher beyond our own backlog (it doubles
  // this): little piles up for a watcher that stops reading.
  static constexpr int kWatcherSendBuffer = 32 * 1024;
  static constexpr double kNoticeSeconds = 5;
  enum class Role { Types, Watches };

  // Takes connection `fd` of a sysop whose terminal is rows x cols, reads
  // UTF-8 or not, and is of type `term`; `reader` holds what came with the
  // greeting. The first painting is the whole screen as it stands.
  AttachedSysop(ConsoleDriver& console, int fd, int rows, int cols, bool utf8,
                const std::string& term, attach::FrameReader reader, const std::string& accepted,
                Role role = Role::Types);
  ~AttachedSysop() override;
  AttachedSysop(const AttachedSysop&) = delete;
  AttachedSysop& operator=(const AttachedSysop&) = delete;

  int descriptor() const { return fd_; }
  // The connection broke, or the sysop left and was told all: the server
  // takes the viewer out of the list.
  bool Gone() const { return fd_ < 0; }
  // Still typing (not leaving).
  bool Attached() const { return fd_ >= 0 && !leaving_; }
  bool HasUnsent() const { return sent_ < out_.size(); }
  // The key decoder's next deadline (a lone ESC), or -1.
  double KeysDueIn(double now) const;
  double NoticeDueIn(double now) const;
  // Seconds until a watcher's next look at what it has not read, or -1;
  // LookIfDue looks then, and lets go of a watcher that reads nothing.
  double LookDueIn(double now);
  void LookIfDue(double now);
  bool Watches() const { return role_ == Role::Watches; }
  // A line of news on the status row, for a few seconds.
  void Notice(const std::string& text);

  // What the sysop sent: keys, a new size, leaving (the terminal is then
  // handed back below the screen's cursor). TakeFrames handles only what has
  // been read already.
  void Read();
  void TakeFrames();
  // The connection can take more.
  void Send();
  // The door ends: the last screen, the terminal handed back below it, sent
  // as far as the connection takes it within a short while.
  void Farewell();

  // Viewer. Paint only adds to what goes out while the sysop is attached and
  // keeps up.
  void Paint(ConsoleDriver& console) override;
  // A connection found full is written again once the wait says it takes more.
  void Show() override {
    if (!full_) Send();
  }
  std::string ReadKey() override;
  bool MayHaveKeys() const override {
    return role_ == Role::Types && Attached() && !decoder_.Drained();
  }

  // The wait watches the connection from now on and reads it when it is
  // readable; until then ReadKey looks itself.
  void Watched(bool watched) { watched_ = watched; }

 private:
  void Handle(char type, const std::string& payload);
  void Queue(const std::string& frame) { out_ += frame; }
  // Too far behind to be painted more (kBacklog).
  bool Held() const { return out_.size() - sent_ >= kBacklog; }
  void Drop();

  ConsoleDriver& console_;
  int fd_;
  attach::FrameReader reader_;
  std::string out_;
  std::size_t sent_ = 0;
  // A watcher's looks: when it last read something (0: nothing waits for
  // it), what its connection held unread at the last look, what went into
  // the connection since, and the next look (0: none due).
  double movedAt_ = 0;
  std::size_t unreadAtLook_ = 0;
  std::size_t handedSinceLook_ = 0;
  double lookAt_ = 0;
  KeyDecoder decoder_;
  TerminalPainter painter_{true};  // the client turns UTF-8 into what its terminal shows
  SizeNotice sizeNotice_;          // the attached sysop's terminal
  BriefNotice news_;               // who came or went, on the status row
  int rows_ = 0, cols_ = 0;
  Role role_;
  bool leaving_ = false;
  bool full_ = false;  // the last write found the connection full
  bool watched_ = false;
};

}  // namespace posix
