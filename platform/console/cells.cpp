// The DOS console's cells and the rules that change them.
#include "platform/console/cells.h"

#include <algorithm>
#include <utility>

namespace console {

void Cells::Apply(const Action& action) {
  ++changes_;
  switch (action.kind) {
    case Action::Kind::Glyph:
      Put(action.byte);
      return;
    case Action::Kind::Sequence:
      Sequence(action);
      return;
    case Action::Kind::Control:
      break;
  }
  switch (action.byte) {
    case 0x08:  // BS
      if (col_ > 1) --col_;
      return;
    case 0x09:  // TAB: DOS expands it with blanks to the next multiple of eight
      do {
        Put(' ');
      } while ((col_ - 1) % 8 != 0);
      return;
    case 0x0A:  // LF: down a row, the column kept
      LineFeed();
      return;
    case 0x0D:
      col_ = 1;
      return;
    default:  // BEL rings; it changes no cell
      return;
  }
}

void Cells::Sequence(const Action& a) {
  const int n = std::max(1, a.Param(0));
  switch (a.byte) {
    case 'H':
    case 'f':
      row_ = std::clamp(a.Param(0), 1, kRows);
      col_ = std::clamp(a.Param(1), 1, kCols);
      break;
    case 'A':
      row_ = std::max(1, row_ - n);
      break;
    case 'B':
      row_ = std::min(kRows, row_ + n);
      break;
    case 'C':
      col_ = std::min(kCols, col_ + n);
      break;
    case 'D':
      col_ = std::max(1, col_ - n);
      break;
    case 'J':
      if (a.Param(0) == 2) {
        Clear();  // as DOS does: the whole screen in the pen's colour, cursor home
      } else if (a.Param(0) == 0) {
        Erase(row_, col_, kCols);
        for (int r = row_ + 1; r <= kRows; ++r) Erase(r, 1, kCols);
      } else if (a.Param(0) == 1) {
        for (int r = 1; r < row_; ++r) Erase(r, 1, kCols);
        Erase(row_, 1, col_);
      }
      break;
    case 'K':
      if (a.Param(0) == 0) Erase(row_, col_, kCols);
      if (a.Param(0) == 1) Erase(row_, 1, col_);
      if (a.Param(0) == 2) Erase(row_, 1, kCols);
      break;
    case 'm':
      Sgr(a);
      break;
    case 's':
      if (a.paramCount == 0) {
        savedRow_ = row_;
        savedCol_ = col_;
      }
      break;
    case 'u':
      if (a.paramCount == 0) {
        row_ = savedRow_;
        col_ = savedCol_;
      }
      break;
    default:
      // Device status and attribute queries (n, c), modes (h, l), key
      // remapping (p), margins (r), window operations (t) ...: dropped. The
      // console never answers anything on the terminal's behalf.
      break;
  }
}

void Cells::Sgr(const Action& a) {
  const int count = std::max(1, a.paramCount);  // ESC[m is ESC[0m
  for (int i = 0; i < count; ++i) {
    const int p = a.Param(i);
    if (p == 0) {
      fg_ = 7;
      bg_ = 0;
      bold_ = blink_ = reverse_ = conceal_ = false;
    } else if (p == 1) {
      bold_ = true;
    } else if (p == 5) {
      blink_ = true;
    } else if (p == 7) {
      reverse_ = true;
    } else if (p == 8) {
      conceal_ = true;
    } else if (p == 22) {
      bold_ = false;
    } else if (p == 25) {
      blink_ = false;
    } else if (p == 27) {
      reverse_ = false;
    } else if (p == 28) {
      conceal_ = false;
    } else if (p >= 30 && p <= 37) {
      fg_ = p - 30;
    } else if (p == 39) {
      fg_ = 7;
    } else if (p >= 40 && p <= 47) {
      bg_ = p - 40;
    } else if (p == 49) {
      bg_ = 0;
    } else if (p == 38 || p == 48) {
      // Extended colours have no PC attribute; their arguments are skipped
      // rather than read as blink or colour numbers.
      if (i + 1 < count && a.Param(i + 1) == 5)
        i += 2;
      else if (i + 1 < count && a.Param(i + 1) == 2)
        i += 4;
    }
  }
}

std::uint8_t Cells::Attribute() const {
  int f = fg_, b = bg_;
  if (reverse_) std::swap(f, b);
  if (conceal_) f = b;
  int attr = kAnsiToPc[f] | (kAnsiToPc[b] << 4);
  if (bold_) attr |= 0x08;
  if (blink_) attr |= 0x80;
  return static_cast<std::uint8_t>(attr);
}

void Cells::Put(std::uint8_t ch) {
  Touch(row_, col_, col_);
  CellAt(row_, col_) = Cell{ch, Attribute()};
  // DOS moves on at once: the last column wraps, and the last cell of the
  // screen scrolls it.
  if (++col_ > kCols) {
    col_ = 1;
    LineFeed();
  }
}

void Cells::LineFeed() {
  if (row_ < kRows) {
    ++row_;
    return;
  }
  std::move(cells_.begin() + kCols, cells_.end(), cells_.begin());
  std::fill(cells_.end() - kCols, cells_.end(), Cell{' ', Attribute()});
  // Every cell may have moved: the record of columns starts again.
  rowChanged_.fill(changes_);
  touchedAfter_ = changes_;
}

void Cells::Erase(int row, int fromCol, int toCol) {
  Touch(row, fromCol, toCol);
  const Cell blank{' ', Attribute()};
  for (int c = fromCol; c <= toCol; ++c) CellAt(row, c) = blank;
}

void Cells::Touch(int row, int fromCol, int toCol) {
  rowChanged_[row - 1] = changes_;
  // One call that changes a row more than once (a TAB's blanks) widens its
  // record. Calls are never merged: the record of a row typed along would
  // grow from its first column, and a painter would look at all of it for
  // every key.
  Touched& latest = touched_[(nextTouched_ + touched_.size() - 1) % touched_.size()];
  if (latest.at == changes_ && latest.row == row) {
    latest.first = static_cast<std::uint8_t>(std::min<int>(latest.first, fromCol));
    latest.last = static_cast<std::uint8_t>(std::max<int>(latest.last, toCol));
    return;
  }
  Touched& oldest = touched_[nextTouched_];
  touchedAfter_ = std::max(touchedAfter_, oldest.at);  // the oldest record goes
  oldest = Touched{changes_, static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(fromCol),
                   static_cast<std::uint8_t>(toCol)};
  nextTouched_ = (nextTouched_ + 1) % touched_.size();
}

Cells::Columns Cells::ChangedColumns(int row, std::uint64_t since) const {
  if (since < touchedAfter_) return {};
  // The records run in the order of their counts: from the newest back to
  // the first one the painter has seen.
  Columns columns{kCols + 1, 0};
  for (std::size_t n = 1; n <= touched_.size(); ++n) {
    const Touched& t = touched_[(nextTouched_ + touched_.size() - n) % touched_.size()];
    if (t.at <= since) break;
    if (t.row != row) continue;
    columns.first = std::min<int>(columns.first, t.first);
    columns.last = std::max<int>(columns.last, t.last);
  }
  return columns;
}

std::uint32_t Cells::RowsChangedAfter(std::uint64_t since) const {
  std::uint32_t rows = 0;
  if (since >= touchedAfter_) {
    for (std::size_t n = 1; n <= touched_.size(); ++n) {
      const Touched& t = touched_[(nextTouched_ + touched_.size() - n) % touched_.size()];
      if (t.at <= since) break;
      rows |= 1u << (t.row - 1);
    }
    return rows;
  }
  for (int r = 0; r < kRows; ++r) {
    if (rowChanged_[r] > since) rows |= 1u << r;
  }
  return rows;
}

void Cells::SetCursor(int row, int col) {
  ++changes_;
  row_ = std::clamp(row, 1, kRows);
  col_ = std::clamp(col, 1, kCols);
}

void Cells::Clear() {
  ++changes_;
  for (int r = 1; r <= kRows; ++r) Erase(r, 1, kCols);
  row_ = col_ = 1;
}

const Cell& Cells::At(int row, int col) const {
  row = std::clamp(row, 1, kRows);
  col = std::clamp(col, 1, kCols);
  return cells_[(row - 1) * kCols + (col - 1)];
}

std::string Cells::RowText(int row) const {
  std::string text;
  for (int c = 1; c <= kCols; ++c) text += static_cast<char>(At(row, c).ch);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

}  // namespace console
