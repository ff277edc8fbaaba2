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

// The length check comes first because the loop relies on it: with whole records, compare at
// offset 78 stays in range and cannot throw. An empty log passes and gives an empty list, so a
// caller that needs entries must check for them.
std::vector<std::string> CheckedLog(const std::string& logBytes) {
  Require(logBytes.size() % 80 == 0, "the log is not a whole number of 80-byte records", logBytes);
  std::vector<std::string> texts;
  for (std::size_t at = 0; at < logBytes.size(); at += 80) {
    const std::string record = logBytes.substr(at, 80);
    Require(record.compare(78, 2, "\r\n") == 0, "a log record does not end with CR LF", record);
    std::string text = record.substr(0, 78);
    for (const char ch : text) {
      // Where char is signed, bytes from 0x80 up would be negative and fail the test below.
      const auto byte = static_cast<unsigned char>(ch);
      Require(byte >= 0x20 && byte != 0x7F, "a log record holds a control byte", record);
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    texts.push_back(text);
  }
  return texts;
}

std::string AsLogged(const std::string& text) {
  // C0 bytes and DEL in caret form; the UTF-8 forms of C1 controls, C2 80
  // to C2 9F, spelt out as \xC2\x9B.
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // A final C2 has no partner; 0 lies outside 80 to 9F, so it is copied as it is.
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    if (byte < 0x20 || byte == 0x7F) {
      out += '^';
      // Flipping bit 6 gives the caret letter: 0x1B becomes 0x5B, "^[", and 0x7F becomes 0x3F,
      // "^?".
      out += static_cast<char>(byte ^ 0x40);
    } else if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
      char spelt[12];
      std::snprintf(spelt, sizeof spelt, "\\xC2\\x%02X", next);
      out += spelt;
      ++i;
    } else {
      out += text[i];
    }
  }
  // The cut counts spelt-out characters, so it can split an escape. Blanks are trimmed afterwards,
  // as the cut may leave some at the end.
  out.resize(std::min<std::size_t>(out.size(), 78));
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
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
