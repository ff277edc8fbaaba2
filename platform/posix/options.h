// The command line of the real machine: the platform's leading options (what
// each COM port is, telnet, FOSSIL, attach, list, transcript, notify, the
// wait for the sysop, help, version) and the command tail the door sees.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace posix {

// --charset: cp437 (the bytes as they are), utf8, or auto (the door probes
// the caller's terminal during its terminal detection).
enum class Charset { kCp437, kUtf8, kAuto };

// --sysop-terminal: whether the controlling terminal is the sysop's screen.
// auto: when it is plainly the sysop's (the door's standard input or output
// is that terminal, and it is not the caller's line); yes: whenever there is
// one that is not the caller's line; no: never (the sysop attaches).
enum class SysopTerminal { kAuto, kYes, kNo };

struct Options {
  // What COM 1 to 4 is, as given by --com ("" = not given); index 0 unused.
  std::array<std::string, 5> com;
  bool telnet = false;
  // --no-telnet: not even on a socket a drop file hands over, which
  // otherwise carries telnet unless the BBS is known to have handled it.
  bool noTelnet = false;
  bool noFossil = false;
  Charset charset = Charset::kCp437;
  SysopTerminal sysopTerminal = SysopTerminal::kAuto;
  // --drop-file: the drop file's own path, used instead of TALKDOOn.CFG's
  // line 1 and the node's name ("" = not given).
  std::string dropFile;
  // --bbs-name, --sysop-name, --city: what the drop file's format lacks.
  std::string bbsName;
  std::string sysopName;
  std::string city;
  bool attach = false;
  bool watch = false;      // --watch: as --attach, typing nothing
  std::string attachNode;  // "" when --attach or --watch had no node
  bool list = false;       // --list: the doors serving their sysop side here
  std::string transcript;  // --transcript FILE; "" keeps none
  // --transcript-limit KB: what one chat's lines may take of the transcript
  // (0: no bound).
  long long transcriptLimitKb = 1024;
  std::string notify;  // --notify COMMAND; "" pages nobody
  // --wait-for-sysop SECONDS: how long a caller waits for a sysop who is not
  // at the door (0: as long as the idle limit lets).
  int waitForSysopSeconds = 0;
  bool help = false;
  bool version = false;
  // The arguments after the options, joined with single blanks.
  std::string commandTail;

  // Where COM n is: its --com binding, else /dev/ttyS(n-1).
  std::string Where(int n) const;
  bool Bound(int n) const { return n >= 1 && n <= 4 && !com[n].empty(); }
  // The lowest COM bound with --com, or 0.
  int LowestBound() const;
};

// Parses the arguments after the program name. False with a message fit for
// stderr when an option is unknown or malformed.
bool ParseOptions(const std::vector<std::string>& args, Options& options, std::string& error);

}  // namespace posix
