// The sysop's own terminal as a viewer: painted from the console by its own
// painter, with the notice for a terminal smaller than 80 x 25 over it, and
// its keys decoded by the terminal's keyboard.
#pragma once

#include <string>

#include "platform/posix/console_driver.h"
#include "platform/posix/keyboard.h"
#include "platform/posix/size_notice.h"
#include "platform/posix/terminal.h"
#include "platform/posix/viewer.h"

namespace posix {

class LocalViewer : public Viewer {
 public:
  // `utf8`: the terminal's locale reads UTF-8.
  LocalViewer(LocalTerminal& terminal, TerminalKeyboard& keyboard, bool utf8)
      : terminal_(terminal), keyboard_(keyboard), painter_(utf8) {}

  // Viewer. A terminal slow to read gets the rest of the last painting
  // first; the cells keep what changed meanwhile, so nothing piles up.
  void Paint(ConsoleDriver& console) override;
  void Show() override;
  std::string ReadKey() override { return keyboard_.ReadKey(); }
  bool MayHaveKeys() const override { return keyboard_.MayHaveKeys(); }

  // The terminal shows something else now (a shell ran, the door was stopped).
  void Invalidate() { painter_.Invalidate(); }
  // The terminal's size, as it says it now.
  void FollowSize();
  // Seconds until the size notice comes down, or -1.
  double NoticeDueIn(double now) const { return sizeNotice_.DueIn(now); }
  // The terminal handed back: colours reset, the cursor below the screen.
  void HandBack(const ConsoleDriver& console);

 private:
  LocalTerminal& terminal_;
  TerminalKeyboard& keyboard_;
  TerminalPainter painter_;
  SizeNotice sizeNotice_;
  // Paint's bytes for Show; null when the terminal takes nothing now.
  const std::string* painting_ = nullptr;
  double paintedAt_ = 0;
};

}  // namespace posix
