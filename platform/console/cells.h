// The DOS console's 80 x 25 screen: cells of character and attribute, the
// pen and the cursor, changed by the parser's actions under the rules of a
// DOS console: ESC[2J clears in the pen's colour and homes the cursor, LF
// keeps the column, writing the last column wraps and the last cell of the
// screen scrolls it, ESC[s / ESC[u save and restore the cursor.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "platform/console/ansi_parser.h"

namespace console {

inline constexpr int kRows = 25;
inline constexpr int kCols = 80;

struct Cell {
  std::uint8_t ch = ' ';     // code page 437
  std::uint8_t attr = 0x07;  // PC attribute: bits 0-2 fg, 3 bright, 4-6 bg, 7 blink
  bool operator==(const Cell&) const = default;
};

class Cells {
 public:
  // BEL changes no cell; ringing it is the caller's.
  void Apply(const Action& action);

  int row() const { return row_; }
  int col() const { return col_; }
  void SetCursor(int row, int col);  // clamped to the screen
  void Clear();                      // in the pen's colour, cursor home

  // Rows and columns from 1; outside the screen, the nearest cell.
  const Cell& At(int row, int col) const;
  // A row's kCols cells, from column 1 (rows from 1, clamped to the screen).
  const Cell* Row(int row) const { return &cells_[(std::clamp(row, 1, kRows) - 1) * kCols]; }
  std::string RowText(int row) const;  // code page 437, trailing blanks removed
  // The pen as a PC attribute.
  std::uint8_t Attribute() const;
  // Counts the calls that may have changed the screen: a painter that has
  // seen this count already needs no second look at 2000 cells.
  std::uint64_t changes() const { return changes_; }
  // The count when a row's cells last changed (0: never): a painter that
  // matched the screen at count N need look only at rows changed after N.
  std::uint64_t RowChangedAt(int row) const { return rowChanged_[std::clamp(row, 1, kRows) - 1]; }
  // The columns of a row that the changes after count `since` may have
  // touched (every column, when the record of changes no longer reaches
  // back that far): a painter that matched the screen at `since` need
  // compare only these cells, one or two for a typed key instead of 80.
  struct Columns {
    int first = 1, last = kCols;
  };
  Columns ChangedColumns(int row, std::uint64_t since) const;
  // The rows changed after count `since`, row r as bit r - 1: from the
  // record of changes when it reaches back that far, without a look at
  // every row.
  std::uint32_t RowsChangedAfter(std::uint64_t since) const;

 private:
  void Sequence(const Action& action);
  void Sgr(const Action& action);
  void Put(std::uint8_t ch);
  void LineFeed();
  void Erase(int row, int fromCol, int toCol);
  // Notes that the current call changes cells fromCol..toCol of a row.
  void Touch(int row, int fromCol, int toCol);
  Cell& CellAt(int row, int col) { return cells_[(row - 1) * kCols + (col - 1)]; }

  std::array<Cell, kRows * kCols> cells_{};
  std::uint64_t changes_ = 0;
  std::array<std::uint64_t, kRows> rowChanged_{};
  // The latest changes to cells, a row's columns each, oldest first from
  // nextTouched_ (and overwritten first), and the count after which every
  // change is among them. A painter fewer than 32 records behind finds its
  // changes here; one further behind compares whole rows.
  struct Touched {
    std::uint64_t at = 0;
    std::uint8_t row = 0, first = 0, last = 0;
  };
  std::array<Touched, 32> touched_{};
  std::size_t nextTouched_ = 0;
  std::uint64_t touchedAfter_ = 0;
  int row_ = 1, col_ = 1;
  int savedRow_ = 1, savedCol_ = 1;
  // The pen, in ANSI colour numbers (0 black, 1 red ... 7 white).
  int fg_ = 7, bg_ = 0;
  bool bold_ = false, blink_ = false, reverse_ = false, conceal_ = false;
};

// ANSI colour numbers and PC attribute colours run in opposite bit orders.
inline constexpr int kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace console
