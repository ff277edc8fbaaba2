// What every fuzz target checks after a run.
#include "fuzz/fuzz_checks.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace fuzzing {

void Fail(const std::string& what, const std::string& bytes) {
  std::fprintf(stderr, "\nINVARIANT BROKEN: %s\n", what.c_str());
  if (!bytes.empty()) std::fprintf(stderr, "  bytes: %s\n", sim::Escaped(bytes).c_str());
  std::fflush(stderr);
  std::abort();
}

std::vector<std::string> CheckedLog(const std::string& logBytes) {
  Require(logBytes.size() % 80 == 0, "the log is not a whole number of 80-byte records", logBytes);
  std::vector<std::string> texts;
  for (std::size_t at = 0; at < logBytes.size(); at += 80) {
    const std::string record = logBytes.substr(at, 80);
    Require(record.compare(78, 2, "\r\n") == 0, "a log record does not end with CR LF", record);
    std::string text = record.substr(0, 78);
    for (std::size_t i = 0; i < text.size(); ++i) {
      const auto byte = static_cast<unsigned char>(text[i]);
      Require(byte >= 0x20 && byte != 0x7F, "a log record holds a control byte", record);
      // A UTF-8 terminal reading the log would obey C2 80 to C2 9F as C1 controls.
      const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
      Require(!(byte == 0xC2 && next >= 0x80 && next <= 0x9F),
              "a log record holds a C1 control in UTF-8", record);
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    texts.push_back(text);
  }
  return texts;
}

namespace {

// Caret notation, as terminals and editors write C0 controls: ^@ for NUL up
// to ^_ for 0x1F, and ^? for DEL.
const char kCaret[] = "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_";

// How a record must spell one unit of the text starting at `i` (a byte, or a
// C2 byte and the C1 byte after it); `units` says how many bytes it took.
std::string Spelling(const std::string& text, std::size_t i, std::size_t& units) {
  const auto byte = static_cast<unsigned char>(text[i]);
  units = 1;
  if (byte == 0x7F) return "^?";
  if (byte < 0x20) return std::string("^") + kCaret[byte];
  if (byte == 0xC2 && i + 1 < text.size()) {
    const auto next = static_cast<unsigned char>(text[i + 1]);
    if (next >= 0x80 && next <= 0x9F) {
      units = 2;
      char spelt[12];
      std::snprintf(spelt, sizeof spelt, "\\xC2\\x%02X", next);
      return spelt;
    }
  }
  return std::string(1, text[i]);
}

}  // namespace

bool LoggedAs(const std::string& logged, const std::string& text) {
  constexpr std::size_t kWidth = 78;
  std::size_t col = 0;
  for (std::size_t i = 0, units = 1; i < text.size() && col < kWidth; i += units) {
    for (const char ch : Spelling(text, i, units)) {
      if (col == kWidth) break;  // the record cuts the text here
      // Past what the record kept, only the blanks it trims may follow.
      if (col < logged.size() ? logged[col] != ch : ch != ' ') return false;
      ++col;
    }
  }
  return col >= logged.size();
}

void CheckLocates(const std::string& bytes, int rows, int cols) {
  for (std::size_t at = bytes.find("\x1b["); at != std::string::npos;
       at = bytes.find("\x1b[", at + 1)) {
    std::size_t p = at + 2;
    long numbers[2] = {0, 0};
    int count = 0;
    bool digits = false;
    // ESC [ 12 ; 40 H stops at H with numbers 12 and 40 and count 1. A second separator makes
    // count 2, which the test below skips.
    while (p < bytes.size() && count < 2) {
      const char ch = bytes[p];
      if (ch >= '0' && ch <= '9') {
        // The cap keeps a long run of digits from overflowing.
        numbers[count] = std::min(numbers[count] * 10 + (ch - '0'), 100000L);
        digits = true;
      } else if (ch == ';' || ch == '-') {
        if (ch == '-') Fail("a negative number in a sequence", bytes.substr(at, p + 1 - at));
        ++count;
      } else {
        break;
      }
      ++p;
    }
    // ESC [ H without digits is skipped, but ESC [ ; 5 H is checked with row 0 and fails.
    if (p >= bytes.size() || bytes[p] != 'H' || count != 1 || !digits) continue;
    const std::string seq = bytes.substr(at, p + 1 - at);
    Require(numbers[0] >= 1 && numbers[0] <= rows && numbers[1] >= 1 && numbers[1] <= cols,
            "the cursor is put off the screen", seq);
  }
}

bool RunChecked(sim::Machine& machine, const std::function<void(platform::Platform&)>& door,
                double limitSeconds) {
  try {
    machine.Run(door, limitSeconds);
  } catch (const std::exception& e) {
    // Fail does not return, so Ended is read only after Run came back normally.
    Fail(std::string("the run did not end cleanly: ") + e.what());
  }
  return machine.Ended();
}

}  // namespace fuzzing
