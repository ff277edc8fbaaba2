// Frames of the attach socket, and the names that tie a socket to its node.
#include "platform/posix/attach_frames.h"

#include <algorithm>
#include <sstream>
#include <vector>

namespace posix::attach {
namespace {

// Builds and takes apart what travels over the attach socket, working on strings alone and doing
// no input or output itself. A sender wraps its payload with Frame or AppendFrame; a receiver
// feeds raw bytes to a FrameReader and takes whole frames out. The Describe and Parse functions
// are the two directions of the text payloads, and the parsers check or limit what the other side
// sent before handing it on. The socket name functions are likewise each other's inverse.
constexpr char kStem[] = "TALKDOO";
constexpr char kExtension[] = ".SOCK";
constexpr int kMaxSide = 999;
constexpr std::size_t kMaxTerm = 64;

bool TermCharacter(char ch) {
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
         ch == '-' || ch == '.' || ch == '_' || ch == '+';
}

bool ReadSize(std::istringstream& in, int& rows, int& cols) {
  long r = 0, c = 0;
  // Zero, negative or missing numbers fail and leave rows and cols as they were. Large ones are
  // capped, not refused: 5000 columns become 999.
  if (!(in >> r >> c) || r < 1 || c < 1) return false;
  rows = static_cast<int>(std::min<long>(r, kMaxSide));
  cols = static_cast<int>(std::min<long>(c, kMaxSide));
  return true;
}

}  // namespace

std::string Frame(char type, std::string_view payload) {
  std::string out;
  AppendFrame(out, type, payload);
  return out;
}

void AppendFrame(std::string& out, char type, std::string_view payload) {
  // The body runs before the test so that an empty payload, as kDetach and kWho have, still makes
  // a frame with length 0. A payload of 70000 bytes makes two, of 65535 and 4465.
  do {
    const std::size_t n = std::min(payload.size(), kMaxPayload);
    out += type;
    out += static_cast<char>(n >> 8);
    out += static_cast<char>(n & 0xFF);
    out.append(payload.substr(0, n));
    payload.remove_prefix(n);
  } while (!payload.empty());
}

bool FrameReader::Next(char& type, std::string& payload) {
  // at_ is where the unread part begins. Nothing moves until the header and the full payload are
  // there, so a false return can be followed by more Feed calls and another try.
  if (buffer_.size() - at_ < kHeader) return false;
  // The casts keep bytes above 0x7F from turning negative. Length bytes 01 2C give 1 << 8 | 0x2C =
  // 300.
  const std::size_t length = static_cast<std::size_t>(static_cast<unsigned char>(buffer_[at_ + 1]))
                                 << 8 |
                             static_cast<unsigned char>(buffer_[at_ + 2]);
  if (buffer_.size() - at_ < kHeader + length) return false;
  type = buffer_[at_];
  payload.assign(buffer_, at_ + kHeader, length);
  at_ += kHeader + length;
  // What was read is dropped now and then, not on every frame.
  if (at_ == buffer_.size() || at_ > 64 * 1024) {
    buffer_.erase(0, at_);
    at_ = 0;
  }
  return true;
}

std::string SocketName(const std::string& node) {
  return kStem + node + kExtension;
}

bool NodeOfSocketName(const std::string& name, std::string& node) {
  const std::size_t stem = sizeof kStem - 1, extension = sizeof kExtension - 1;
  // With <= a bare "TALKDOO.SOCK" (7 + 5 = 12 characters) is refused, since the node would be
  // empty.
  if (name.size() <= stem + extension || name.compare(0, stem, kStem) != 0 ||
      name.compare(name.size() - extension, extension, kExtension) != 0) {
    return false;
  }
  node = name.substr(stem, name.size() - stem - extension);
  return true;
}

std::string DescribeTerminal(int rows, int cols, bool utf8, const std::string& term) {
  return DescribeSize(rows, cols) + (utf8 ? " 1 " : " 0 ") + term;
}

std::string DescribeSize(int rows, int cols) {
  return std::to_string(rows) + " " + std::to_string(cols);
}

bool ParseTerminal(const std::string& text, int& rows, int& cols, bool& utf8, std::string& term) {
  std::istringstream in(text);
  int flag = 0;
  if (!ReadSize(in, rows, cols) || !(in >> flag)) return false;
  utf8 = flag != 0;
  term.clear();
  in >> term;
  // An unfit terminal type is dropped, but the size and the UTF-8 flag still count, so the result
  // stays true.
  if (term.size() > kMaxTerm || !std::all_of(term.begin(), term.end(), TermCharacter)) term.clear();
  return true;
}

bool ParseSize(const std::string& text, int& rows, int& cols) {
  std::istringstream in(text);
  return ReadSize(in, rows, cols);
}

// Fields are separated by a tab, which no field holds: names come from the
// drop file, whose fields end at a comma or line end, and tabs in them are
// shown as blanks here.
std::string DescribeStatus(const Status& status) {
  auto field = [](std::string text) {
    for (char& ch : text) {
      if (ch == '\t' || ch == '\n') ch = ' ';
    }
    return text;
  };
  return field(status.node) + "\t" + field(status.caller) + "\t" + field(status.since) + "\t" +
         (status.attached ? "1" : "0") + "\t" + std::to_string(status.watching);
}

bool ParseStatus(const std::string& text, Status& status) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = text.find('\t', start);
    fields.push_back(
        text.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  // A door from before watchers says four fields.
  if (fields.size() != 4 && fields.size() != 5) return false;
  if (fields[3] != "0" && fields[3] != "1") return false;
  int watching = 0;
  if (fields.size() == 5) {
    const std::string& count = fields[4];
    if (count.empty() || count.size() > 4) return false;
    for (const char ch : count) {
      if (ch < '0' || ch > '9') return false;
      watching = watching * 10 + (ch - '0');
    }
  }
  status = Status{fields[0], fields[1], fields[2], fields[3] == "1", watching};
  return true;
}

}  // namespace posix::attach
