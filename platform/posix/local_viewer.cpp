// The sysop's own terminal, painted and read.
#include "platform/posix/local_viewer.h"

#include "platform/posix/clock.h"

namespace posix {

void LocalViewer::Paint(ConsoleDriver& console) {
  painting_ = nullptr;
  if (terminal_.Gone()) return;
  // Only a notice that is up needs the time: the clock is not read for every key.
  paintedAt_ = sizeNotice_.Up() ? MonotonicSeconds() : 0;
  if (sizeNotice_.Expired(paintedAt_)) painter_.Invalidate();  // the notice comes down
  if (!terminal_.Drain()) return;
  painting_ = &painter_.Render(console);
}

void LocalViewer::Show() {
  if (!painting_) return;
  const bool painted = !painting_->empty();
  if (painted && !onDoorScreen_) {
    onDoorScreen_ = true;
    terminal_.Offer(alternate_.enter);
    terminal_.OnAbruptEnd(ScreenBack());
  }
  if (painted) terminal_.Offer(*painting_);
  const bool fresh = sizeNotice_.Fresh();
  if (sizeNotice_.Showing(paintedAt_) && (painted || fresh)) terminal_.Offer(sizeNotice_.Bytes());
  painting_ = nullptr;
}

double LocalViewer::NoticeDueIn() const {
  return sizeNotice_.Up() ? sizeNotice_.DueIn(MonotonicSeconds()) : -1;
}

void LocalViewer::FollowSize() {
  int rows = 0, cols = 0;
  if (terminal_.Size(rows, cols)) {
    painter_.SetTerminalSize(rows, cols);
    sizeNotice_.Size(rows, cols, MonotonicSeconds());
  }
}

std::string LocalViewer::ScreenBack() const {
  return alternate_.leave.empty() ? "\x1b[0m\x1b[H\x1b[2J" : "\x1b[0m" + alternate_.leave;
}

void LocalViewer::HandBack() {
  if (!onDoorScreen_) return;
  onDoorScreen_ = false;
  terminal_.OnAbruptEnd("");
  // What the door painted last is up before the terminal shows its own screen again.
  if (!terminal_.Gone()) terminal_.Write(ScreenBack());
  painter_.Invalidate();
}

}  // namespace posix
