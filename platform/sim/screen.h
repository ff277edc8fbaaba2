// A screen for tests: fed one side's bytes, it tells what that screen shows.
// The caller's screen is a real terminal emulator (libvterm); the sysop's is
// the DOS console's own cells (platform/console), exactly what the real
// machine paints. Text is given back in code page 437.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct VTerm;
struct VTermScreen;

namespace console {
class DosConsole;
}

namespace sim {

struct Cell {
  std::uint8_t ch = ' ';  // code page 437 byte
  int fg = 7;             // 0-7; bold shows as fg 8-15 on most terminals, kept apart here
  int bg = 0;
  bool bold = false;
  bool blink = false;
};

class Screen {
 public:
  // What the bytes fed to it are: code page 437 as a DOS screen or an
  // ANSI-BBS terminal shows it, or UTF-8 as a Unix terminal takes it.
  enum class Input { Cp437, Utf8 };
  // A terminal emulator of this size.
  Screen(int rows, int cols, Input input = Input::Cp437);
  // The DOS console, 80 x 25, under its own rules (2J homes, the last cell
  // scrolls, ESC[s / ESC[u work).
  struct DosConsole {};
  explicit Screen(DosConsole);
  ~Screen();
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  void Feed(const std::string& bytes);
  // Text of a row (1-based), code page 437, trailing blanks removed.
  std::string Row(int row) const;
  // Text of a stretch of a row, blanks kept.
  std::string Text(int row, int col, int length) const;
  Cell At(int row, int col) const;
  bool Shows(const std::string& text) const;  // on any row
  int CursorRow() const;
  int CursorCol() const;
  void SetCursor(int row, int col);
  int rows() const { return rows_; }
  int cols() const { return cols_; }
  // What the terminal answers on its own (a cursor position report).
  void OnAnswer(std::function<void(const std::string&)> answer);
  // The whole screen, one line per row, for failure messages.
  std::string Dump() const;

 private:
  int rows_, cols_;
  Input input_;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  std::unique_ptr<console::DosConsole> console_;
  std::function<void(const std::string&)> answer_;
  static void Output(const char* bytes, std::size_t len, void* self);
};

}  // namespace sim
