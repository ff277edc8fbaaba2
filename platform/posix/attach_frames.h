// What the door and an attached sysop say to each other over the node's
// attach socket: typed frames (one type byte, a 16-bit big-endian length,
// the payload), and the socket's name for a node.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace posix::attach {

// Sysop to door.
constexpr char kHello = 'H';   // "ROWS COLS UTF8 TERM": the sysop's terminal
constexpr char kKeys = 'K';    // bytes typed, as the terminal sent them
constexpr char kSize = 'W';    // "ROWS COLS": the terminal changed its size
constexpr char kDetach = 'D';  // the sysop leaves; the door answers with the last output
constexpr char kWho = 'Q';     // who is in chat? (instead of kHello); answered by kStatus
constexpr char kWatch = 'V';   // as kHello, to watch: the screen, and keys that type nothing
// Door to sysop.
constexpr char kAccepted = 'A';  // the node's label; the screen follows
constexpr char kRefused = 'R';   // why not; the door then closes the connection
constexpr char kOutput = 'O';    // terminal bytes
constexpr char kStatus = 'S';    // DescribeStatus; the door then closes the connection

constexpr std::size_t kHeader = 3;
constexpr std::size_t kMaxPayload = 0xFFFF;

// One frame, or several of the same type when the payload is longer than a
// frame holds (output only; the receiver joins them as it reads).
std::string Frame(char type, std::string_view payload);
// The same frames appended to `out`, for a sender that keeps one buffer.
void AppendFrame(std::string& out, char type, std::string_view payload);

// Frames out of a byte stream that arrives in pieces of any size.
class FrameReader {
 public:
  void Feed(std::string_view bytes) { buffer_.append(bytes); }
  // The next whole frame; false until one has arrived.
  bool Next(char& type, std::string& payload);

 private:
  std::string buffer_;
  std::size_t at_ = 0;
};

// The node a command tail names, by the program's own rule (program A: the
// number at its start; program B: the whole tail in upper case). The
// program's main hands it to the machine.
using NodeRule = std::function<std::string(const std::string& tail)>;
// The node's attach socket in the node's directory, named like its other
// files: "TALKDOO1.SOCK" beside TALKDOO1.CFG and TALKDOO1.LOG.
std::string SocketName(const std::string& node);
// The node a socket name is for; false when it is not such a name.
bool NodeOfSocketName(const std::string& name, std::string& node);

// The terminal's description for kHello and kSize, and back. Parsing caps the
// size and keeps TERM to the characters a terminal type is made of.
std::string DescribeTerminal(int rows, int cols, bool utf8, const std::string& term);
std::string DescribeSize(int rows, int cols);
bool ParseTerminal(const std::string& text, int& rows, int& cols, bool& utf8, std::string& term);
bool ParseSize(const std::string& text, int& rows, int& cols);

// Who is in chat on a node, as kStatus tells it. The caller is "" before the
// chat has started; `since` is "mm-dd-yyyy hh:mm:ss" of the chat's start.
struct Status {
  std::string node;
  std::string caller;
  std::string since;
  bool attached = false;
  int watching = 0;  // sysops watching beside the one who types
};
std::string DescribeStatus(const Status& status);
bool ParseStatus(const std::string& text, Status& status);

}  // namespace posix::attach
