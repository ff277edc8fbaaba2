// The door's field and line reading on arbitrary bytes, against a second,
// plain reading of the same rules: both must agree, and every read must move
// on, so a file can never hold the reader in place.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "door/session/fields.h"
#include "fuzz/fuzz_checks.h"

namespace {

using fuzzing::Require;

bool IsLineEnd(char ch) {
  return ch == '\r' || ch == '\n';
}

// The rules once more, written for clarity, not speed.
struct Plain {
  std::string text;
  std::size_t pos = 0;

  explicit Plain(const std::string& bytes) : text(bytes.substr(0, bytes.find('\x1a'))) {}

  void EndOfLine() {
    if (pos < text.size() && text[pos] == '\r') {
      ++pos;
      if (pos < text.size() && text[pos] == '\n') ++pos;
    } else if (pos < text.size() && text[pos] == '\n') {
      ++pos;
    }
  }
  std::string Field() {
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
    std::string value;
    if (pos < text.size() && text[pos] == '"') {
      const std::size_t close = text.find_first_of("\"\r\n", pos + 1);
      const std::size_t end = close == std::string::npos ? text.size() : close;
      value = text.substr(pos + 1, end - pos - 1);
      pos = end;
      if (pos < text.size() && text[pos] == '"') ++pos;
      while (pos < text.size() && text[pos] != ',' && !IsLineEnd(text[pos])) ++pos;
    } else {
      for (; pos < text.size() && text[pos] != ',' && !IsLineEnd(text[pos]); ++pos) {
        if (text[pos] != '\t') value += text[pos];
      }
    }
    if (pos < text.size() && text[pos] == ',') {
      ++pos;
    } else {
      EndOfLine();
    }
    return value;
  }
  std::string Line() {
    const std::size_t start = pos;
    while (pos < text.size() && !IsLineEnd(text[pos])) ++pos;
    std::string line = text.substr(start, pos - start);
    EndOfLine();
    return line;
  }
  int LinesLeft() const {
    Plain copy = *this;
    int lines = 0;
    while (copy.pos < copy.text.size()) {
      copy.Line();
      ++lines;
    }
    return lines;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  // Which reads to make, one bit each (field or line), taken in turn.
  const std::vector<std::uint8_t> steps =
      in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange(1, 8));
  const std::string bytes = in.ConsumeRemainingBytesAsString();

  door::FieldReader reader(bytes);
  Plain plain(bytes);
  Require(reader.LinesLeft() == plain.LinesLeft(), "LinesLeft differs at the start", bytes);

  // Every read takes at least one byte, so this many reads reach the end.
  const std::size_t bound = bytes.size() + 2;
  std::size_t reads = 0;
  for (; !reader.AtEnd(); ++reads) {
    Require(reads <= bound, "the reader does not move on", bytes);
    const int before = reader.LinesLeft();
    const std::size_t bit = reads % (steps.size() * 8);
    const bool field = steps.empty() || (steps[bit / 8] >> (bit % 8) & 1) == 0;
    const std::string got = field ? reader.ReadField() : reader.ReadLine();
    const std::string want = field ? plain.Field() : plain.Line();
    Require(got == want,
            field ? "ReadField differs from the rules" : "ReadLine differs from the rules", bytes);
    Require(got.find_first_of("\r\n\x1a") == std::string::npos, "a value holds a line end or ^Z",
            got);
    const int after = reader.LinesLeft();
    Require(after <= before, "LinesLeft grew", bytes);
    if (!field) Require(after == before - 1, "ReadLine did not take exactly one line", bytes);
    Require(after == plain.LinesLeft(), "LinesLeft differs from the rules", bytes);
  }
  Require(plain.pos >= plain.text.size(), "the reader ended early", bytes);
  // Past the end everything reads as empty.
  Require(reader.ReadField().empty() && reader.ReadLine().empty() && reader.LinesLeft() == 0,
          "reads past the end are not empty", bytes);
  return 0;
}
