// The local screen's console driver: parses what the door (and, through it,
// the caller) writes, as a DOS ANSI console driver would, into 80 x 25 cells
// of character and attribute, and paints the sysop's terminal from those
// cells with its own clean sequences. Nothing written to it reaches the
// terminal unparsed.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace posix {

struct ScreenCell {
  std::uint8_t ch = ' ';     // code page 437
  std::uint8_t attr = 0x07;  // PC attribute: bits 0-2 fg, 3 bright, 4-6 bg, 7 blink
  bool operator==(const ScreenCell&) const = default;
};

class ConsoleDriver : public platform::Console, public platform::LocalScreen {
 public:
  static constexpr int kRows = 25;
  static constexpr int kCols = 80;

  // `utf8`: the terminal takes UTF-8; otherwise glyphs go out as ASCII look-alikes.
  explicit ConsoleDriver(bool utf8);

  // platform::Console
  void Write(std::uint8_t ch) override;
  void Write(const std::string& bytes);

  // platform::LocalScreen
  void GetCursor(int& row, int& col) override;
  void SetCursor(int row, int col) override;
  void Clear() override;

  // What the screen holds (rows and columns from 1).
  const ScreenCell& At(int row, int col) const;
  std::string RowText(int row) const;  // code page 437, trailing blanks removed
  std::uint8_t Attribute() const { return PenAttribute(); }

  // Terminal bytes that bring the terminal up to the cells: only what changed
  // since the last call; everything on the first call and after Invalidate.
  std::string Render();
  // True when Render has something to say.
  bool Pending() const;
  // The terminal no longer shows the cells (a shell ran, a sysop attached).
  void Invalidate();
  // The terminal's size: a smaller terminal is painted only as far as it
  // reaches, so row 25 never lands on row 24 of an 80 x 24 terminal.
  void SetTerminalSize(int rows, int cols);
  // Terminal bytes that hand the terminal back: colours reset, cursor on the
  // line below the screen's cursor.
  std::string Leave() const;

 private:
  enum class State { Ground, Escape, EscIntermediate, Csi, CsiQuote, String, StringEscape };
  static constexpr int kMaxParams = 16;

  void Ground(std::uint8_t ch);
  void Escape(std::uint8_t ch);
  void EscIntermediate(std::uint8_t ch);
  void Csi(std::uint8_t ch);
  void CsiQuote(std::uint8_t ch);
  void String(std::uint8_t ch);
  void StringEscape(std::uint8_t ch);
  void BeginCsi();
  void Dispatch(std::uint8_t final);
  void Sgr();
  int Param(int i) const { return i < paramCount_ ? params_[i] : 0; }

  void Put(std::uint8_t ch);
  void LineFeed();
  void ScrollUp();
  void Erase(int row, int fromCol, int toCol);
  ScreenCell& Cell(int row, int col) { return cells_[(row - 1) * kCols + (col - 1)]; }
  std::uint8_t PenAttribute() const;

  void RenderRow(int row, std::string& out);
  void MoveTo(int row, int col, std::string& out);
  void UseAttribute(std::uint8_t attr, std::string& out);
  void Glyph(std::uint8_t ch, std::string& out) const;

  bool utf8_;
  std::array<ScreenCell, kRows * kCols> cells_{};
  int row_ = 1, col_ = 1;
  int savedRow_ = 1, savedCol_ = 1;

  // The pen, in ANSI colour numbers (0 black, 1 red ... 7 white).
  int fg_ = 7, bg_ = 0;
  bool bold_ = false, blink_ = false, reverse_ = false, conceal_ = false;

  // Parser.
  State state_ = State::Ground;
  std::array<int, kMaxParams> params_{};
  int paramCount_ = 0;        // parameters seen (0: none at all)
  bool unsupported_ = false;  // private marker, intermediate, sub-parameter or quote
  std::uint8_t quote_ = 0;
  bool paramStart_ = false;  // the next byte starts a parameter
  int length_ = 0;           // bytes of the sequence or string so far

  // What the terminal shows: cell keys (ch | attr << 8), -1 unknown.
  std::array<int, kRows * kCols> shown_{};
  std::array<bool, kRows + 1> dirty_{};
  bool shownValid_ = false;
  int termAttr_ = -1;
  int termRow_ = 0, termCol_ = 0;  // 0: unknown
  int visibleRows_ = kRows, visibleCols_ = kCols;
  int bells_ = 0;  // BELs written since the last paint: each one rings
};

// How a code page 437 byte looks on a terminal without UTF-8: a printable
// ASCII character, never '?' for a byte that is not one.
char AsciiLookAlike(std::uint8_t ch);

}  // namespace posix
