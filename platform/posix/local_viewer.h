// The sysop's own terminal as a viewer: painted from the console by its own
// painter on the terminal's alternate screen, with the notice for a terminal
// smaller than 80 x 25 over it, and its keys decoded by the terminal's
// keyboard.
#pragma once

#include <string>
#include <utility>

#include "platform/posix/alternate_screen.h"
#include "platform/posix/console_driver.h"
#include "platform/posix/keyboard.h"
#include "platform/posix/size_notice.h"
#include "platform/posix/terminal.h"
#include "platform/posix/viewer.h"

namespace posix {

class LocalViewer : public Viewer {
 public:
  // `utf8`: the terminal's locale reads UTF-8; `alternate`: its alternate
  // screen, empty when it has none.
  LocalViewer(LocalTerminal& terminal, TerminalKeyboard& keyboard, bool utf8,
              AlternateScreen alternate)
      : terminal_(terminal),
        keyboard_(keyboard),
        painter_(utf8),
        alternate_(std::move(alternate)) {}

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
  // Seconds until the size notice comes down, or -1; the clock is read only
  // while a notice is up.
  double NoticeDueIn() const;
  // The terminal handed back as the door found it: its own screen back
  // from under the alternate one (or, on a terminal without one, the
  // door's screen cleared), so no chat or status line is left behind.
  void HandBack();

 private:
  // What gives the terminal its own screen back.
  std::string ScreenBack() const;

  LocalTerminal& terminal_;
  TerminalKeyboard& keyboard_;
  TerminalPainter painter_;
  SizeNotice sizeNotice_;
  AlternateScreen alternate_;
  bool onDoorScreen_ = false;  // the door's screen is up (on the alternate screen)
  // Paint's bytes for Show; null when the terminal takes nothing now.
  const std::string* painting_ = nullptr;
  double paintedAt_ = 0;
};

}  // namespace posix
