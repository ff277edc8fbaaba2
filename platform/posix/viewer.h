// The sysop's side as a list of viewers: the local terminal, and each sysop
// attached on the node's socket. Every viewer has its own painter, output and
// key decoder; the machine paints and reads them all alike.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "platform/posix/console_driver.h"

namespace posix {

class Viewer {
 public:
  virtual ~Viewer() = default;
  // Makes the painting of what changed on the console since this viewer was
  // last painted; Show writes it, as far as the output takes it now. The
  // machine paints only once the caller's lines are written: an echo goes
  // to the caller first, with nothing of the sysop's side before it.
  virtual void Paint(ConsoleDriver& console) = 0;
  virtual void Show() = 0;
  // The next key typed on this viewer, "" when none; NUL + scan code for an
  // extended key.
  virtual std::string ReadKey() = 0;
  // The last look found a key: more may wait (a paste).
  virtual bool MayHaveKeys() const = 0;
};

class Viewers {
 public:
  void Add(Viewer& viewer) { list_.push_back(&viewer); }
  void Remove(Viewer& viewer) {
    std::erase(list_, &viewer);
    if (lastKeyFrom_ == &viewer) lastKeyFrom_ = nullptr;
  }
  bool Empty() const { return list_.empty(); }

  void Paint(ConsoleDriver& console) {
    for (Viewer* viewer : list_) viewer->Paint(console);
  }
  void Show() {
    for (Viewer* viewer : list_) viewer->Show();
  }
  // The first key any viewer has, in the list's order.
  std::string ReadKey() {
    for (Viewer* viewer : list_) {
      std::string key = viewer->ReadKey();
      if (!key.empty()) {
        lastKeyFrom_ = viewer;
        return key;
      }
    }
    return {};
  }
  // Where the last key came from (null before the first): a key's effect
  // may depend on the screen it was typed at (a shell runs only on a
  // terminal of the door's own).
  const Viewer* LastKeyFrom() const { return lastKeyFrom_; }
  bool MayHaveKeys() const {
    return std::any_of(list_.begin(), list_.end(),
                       [](const Viewer* viewer) { return viewer->MayHaveKeys(); });
  }

 private:
  std::vector<Viewer*> list_;
  const Viewer* lastKeyFrom_ = nullptr;
};

}  // namespace posix
