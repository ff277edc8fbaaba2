// The real machine's DOS console: what the door (and, through it, the
// caller) writes is parsed into the 80 x 25 cells of platform/console, and
// each terminal that shows them (the sysop's own, or an attached one) has a
// TerminalPainter that paints it from the cells with its own clean
// sequences. Nothing written to the console reaches a terminal unparsed.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/console/dos_console.h"
#include "platform/console/painter.h"
#include "platform/platform.h"

namespace posix {

using ScreenCell = console::Cell;
using console::AsciiLookAlike;

class ConsoleDriver : public platform::Console, public platform::LocalScreen {
 public:
  static constexpr int kRows = console::kRows;
  static constexpr int kCols = console::kCols;

  // platform::Console. What is written is parsed when the screen is next
  // looked at (a painting, the cursor), not byte by byte as it comes: an
  // echo's bytes reach the caller's line before the sysop's screen is
  // worked out from them.
  void Write(std::uint8_t ch) override {
    if (pendingSize_ == pending_.size()) Settle();
    pending_[pendingSize_++] = ch;
  }
  void Write(const std::string& bytes) {
    for (const char ch : bytes) Write(static_cast<std::uint8_t>(ch));
  }

  // platform::LocalScreen
  void GetCursor(int& row, int& col) override;
  void SetCursor(int row, int col) override {
    Settle();
    console_.cells().SetCursor(row, col);
  }
  void Clear() override {
    Settle();
    console_.cells().Clear();
  }

  // What the screen holds (rows and columns from 1).
  const ScreenCell& At(int row, int col) const { return cells().At(row, col); }
  std::string RowText(int row) const { return cells().RowText(row); }
  std::uint8_t Attribute() const { return cells().Attribute(); }
  const console::Cells& cells() const {
    Settle();
    return console_.cells();
  }

  // Every BEL written since the start.
  std::uint64_t BellsRung() const {
    Settle();
    return console_.BellsRung();
  }

 private:
  // Parses what was written and not yet looked at.
  void Settle() const {
    for (std::size_t i = 0; i < pendingSize_; ++i) console_.Write(pending_[i]);
    pendingSize_ = 0;
  }
  // The screen as written so far, and what was written after it (a flood
  // is parsed a piece at a time); both are brought up to date by any look,
  // which is why they change under const.
  mutable console::DosConsole console_;
  mutable std::array<std::uint8_t, 4096> pending_{};
  mutable std::size_t pendingSize_ = 0;
};

// One terminal showing the console: what it shows, and the bytes that bring
// it up to the cells.
class TerminalPainter {
 public:
  static constexpr std::uint64_t kMostBells = 32;

  // `utf8`: the terminal takes UTF-8; otherwise glyphs go out as ASCII look-alikes.
  explicit TerminalPainter(bool utf8) { terminal_.utf8 = utf8; }

  // Terminal bytes that bring the terminal up to the console: only what
  // changed since the last call (nothing, when nothing did); everything on
  // the first call and after Invalidate; a BEL for each bell rung meanwhile
  // (none for those rung before the first call, at most kMostBells a
  // painting: a flood of BELs must not keep the terminal ringing for
  // minutes). The bytes stay until the next call.
  const std::string& Render(ConsoleDriver& console);
  // The terminal no longer shows what was painted (a shell ran, a sysop attached).
  void Invalidate() {
    shown_.known = false;
    upToDateAt_.reset();
  }
  // Something else drew on the terminal (a notice): the next painting
  // places the cursor and sets the colours before it writes.
  void Disturbed() {
    shown_.row = shown_.col = 0;
    shown_.attr = -1;
  }
  // The terminal's size: a smaller terminal is painted only as far as it
  // reaches, so row 25 never lands on row 24 of an 80 x 24 terminal.
  void SetTerminalSize(int rows, int cols);
  // Terminal bytes that hand the terminal back: colours reset, cursor on the
  // line below the screen's cursor.
  std::string Leave(const ConsoleDriver& console) const;

 private:
  bool UpToDate(const ConsoleDriver& console) const;
  console::Shown shown_;
  console::Terminal terminal_;
  // Render's bytes: one buffer for every painting, so that painting a key
  // allocates nothing.
  std::string painting_;
  // The cells' change count when shown_ last matched them; none at first.
  std::optional<std::uint64_t> upToDateAt_;
  // The console's bell count when this terminal last rang; none at first.
  std::optional<std::uint64_t> bellsHeard_;
};

}  // namespace posix
