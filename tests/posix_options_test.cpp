// The real machine's command line: the platform's leading options and the
// command tail the door sees.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/posix/options.h"

namespace {

using Args = std::vector<std::string>;

// Both spellings of --com are mixed on purpose. In --com=2=fd:3 the first equals sign ends the
// option's name, and what is left, 2=fd:3, splits again at its own equals sign into port 2 and
// fd:3. The first argument that is no option, here 7, starts the tail.
TEST(PosixOptions, LeadingOptionsAreThePlatformsAndTheRestIsTheTail) {
  posix::Options o;
  std::string error;
  ASSERT_TRUE(posix::ParseOptions({"--com", "1=/dev/ttyUSB0", "--com=2=fd:3", "--telnet",
                                   "--no-fossil", "--com", "4=stdio", "7", "x"},
                                  o, error))
      << error;
  EXPECT_EQ(o.com[1], "/dev/ttyUSB0");
  EXPECT_EQ(o.com[2], "fd:3");
  // The array is indexed by the port's own number, so COM3, which no --com named, stays empty
  // between two bound neighbours.
  EXPECT_EQ(o.com[3], "");
  EXPECT_EQ(o.com[4], "stdio");
  EXPECT_TRUE(o.telnet);
  EXPECT_TRUE(o.noFossil);
  EXPECT_FALSE(o.help);
  // The tail's arguments are joined again with one blank between them: 7 and x become "7 x".
  EXPECT_EQ(o.commandTail, "7 x");
  EXPECT_EQ(o.Where(1), "/dev/ttyUSB0");
  // An unbound port still has a place: Where falls back to the serial device numbered one lower,
  // so COM3 gives /dev/ttyS2.
  EXPECT_EQ(o.Where(3), "/dev/ttyS2");
  // Ports 1, 2 and 4 are bound here and the lowest is asked for. A port that only has its fallback
  // device does not count as bound.
  EXPECT_EQ(o.LowestBound(), 1);
}

// The drop file's path is taken as it stands, in either spelling; a path with
// blanks (a placeholder the BBS quoted) stays one argument.
TEST(PosixOptions, DropFileNamesThePath) {
  for (const Args& args : {Args{"--drop-file", "/bbs/temp dir/node11/DORINFOa.DEF", "11"},
                           Args{"--drop-file=/bbs/temp dir/node11/DORINFOa.DEF", "11"}}) {
    // Each round parses into a fresh Options, so a path left by the first spelling cannot make the
    // second one pass.
    posix::Options o;
    std::string error;
    ASSERT_TRUE(posix::ParseOptions(args, o, error)) << error;
    EXPECT_EQ(o.dropFile, "/bbs/temp dir/node11/DORINFOa.DEF");
    // The tail must be 11 alone: neither the blank nor the node number inside the path may leak
    // into it.
    EXPECT_EQ(o.commandTail, "11");
  }
}

TEST(PosixOptions, CharsetNamesTheCallersEncoding) {
  struct Case {
    Args args;
    posix::Charset charset;
  };
  // Without the option the charset is kCp437, the same as asking for cp437. utf8 and utf-8 are two
  // names for one value, each tried in a different spelling of the option.
  const std::vector<Case> cases = {
      {{"1"}, posix::Charset::kCp437},
      {{"--charset", "cp437", "1"}, posix::Charset::kCp437},
      {{"--charset", "utf8", "1"}, posix::Charset::kUtf8},
      {{"--charset=utf-8", "1"}, posix::Charset::kUtf8},
      {{"--charset=auto", "--telnet", "1"}, posix::Charset::kAuto},
  };
  for (const Case& c : cases) {
    posix::Options o;
    std::string error;
    ASSERT_TRUE(posix::ParseOptions(c.args, o, error)) << error;
    // The first argument labels a failure, so each row needs at least one argument; indexing an
    // empty list would be undefined.
    EXPECT_EQ(o.charset, c.charset) << c.args[0];
    EXPECT_EQ(o.commandTail, "1");
  }
}

TEST(PosixOptions, SysopTerminalForcesOrRefusesTheTerminal) {
  struct Case {
    Args args;
    posix::SysopTerminal choice;
  };
  // The row without the option expects the same kAuto as the row that says auto, which pins the
  // default.
  const std::vector<Case> cases = {
      {{"1"}, posix::SysopTerminal::kAuto},
      {{"--sysop-terminal", "auto", "1"}, posix::SysopTerminal::kAuto},
      {{"--sysop-terminal=yes", "1"}, posix::SysopTerminal::kYes},
      {{"--sysop-terminal", "no", "1"}, posix::SysopTerminal::kNo},
  };
  for (const Case& c : cases) {
    posix::Options o;
    std::string error;
    ASSERT_TRUE(posix::ParseOptions(c.args, o, error)) << error;
    EXPECT_EQ(o.sysopTerminal, c.choice) << c.args[0];
    EXPECT_EQ(o.commandTail, "1");
  }
}

// An empty argument list is valid: it parses without an error and gives an empty tail.
TEST(PosixOptions, Defaults) {
  posix::Options o;
  std::string error;
  ASSERT_TRUE(posix::ParseOptions({}, o, error));
  EXPECT_EQ(o.commandTail, "");
  EXPECT_EQ(o.dropFile, "");
  EXPECT_FALSE(o.telnet || o.noFossil || o.attach || o.help || o.version);
  // COM numbers start at 1 and the devices at 0, so COM1 falls back to /dev/ttyS0 and COM4 to
  // /dev/ttyS3.
  for (int n = 1; n <= 4; ++n) EXPECT_EQ(o.Where(n), "/dev/ttyS" + std::to_string(n - 1));
  // Zero is no port number, so it can stand for "none bound", even though Where names a device for
  // each of the four ports.
  EXPECT_EQ(o.LowestBound(), 0);
}

TEST(PosixOptions, TailAndSmallCases) {
  struct Case {
    Args args;
    std::string tail;
    bool help, version, attach;
    // Holds the node for --watch as well as for --attach; the two flags tell which of them was
    // given.
    std::string attachNode;
    // Last and with a default, so that only the --watch rows have to spell it out.
    bool watch = false;
  };
  // A leading -- ends the options and is dropped, so the --help behind it is tail text and sets no
  // flag; after the node a -- is kept as it stands. The node of --attach and --watch is optional:
  // a following 2 is taken as the node and leaves the tail empty, while a following --telnet is
  // read as the next option and the node stays empty.
  const std::vector<Case> cases = {
      {{"1"}, "1", false, false, false, ""},
      {{"3", "X"}, "3 X", false, false, false, ""},
      {{"-5"}, "-5", false, false, false, ""},  // a negative number is the tail's
      {{"--", "--help"}, "--help", false, false, false, ""},
      {{"--help"}, "", true, false, false, ""},
      {{"-h"}, "", true, false, false, ""},
      {{"--version", "1"}, "1", false, true, false, ""},
      {{"--attach"}, "", false, false, true, ""},
      {{"--attach", "2"}, "", false, false, true, "2"},
      {{"--attach=3"}, "", false, false, true, "3"},
      {{"--attach", "--telnet"}, "", false, false, true, ""},
      {{"--watch"}, "", false, false, false, "", true},
      {{"--watch", "2"}, "", false, false, false, "2", true},
      {{"--watch=B"}, "", false, false, false, "B", true},
      // After the node only the door's own options are refused.
      {{"1", "--foo", "-x", "--", "-5"}, "1 --foo -x -- -5", false, false, false, ""},
  };
  for (const Case& c : cases) {
    posix::Options o;
    std::string error;
    // Asking for help or the version is a successful parse that sets a flag, not an error.
    ASSERT_TRUE(posix::ParseOptions(c.args, o, error)) << error;
    EXPECT_EQ(o.commandTail, c.tail) << c.args[0];
    EXPECT_EQ(o.help, c.help) << c.args[0];
    EXPECT_EQ(o.version, c.version) << c.args[0];
    EXPECT_EQ(o.attach, c.attach) << c.args[0];
    EXPECT_EQ(o.attachNode, c.attachNode) << c.args[0];
    EXPECT_EQ(o.watch, c.watch) << c.args[0];
  }
}

// The numbers given, 64 and 90, differ from the defaults, so a parser that ignored these options
// would fail here. The --notify value keeps its blank and its quotes exactly as typed.
TEST(PosixOptions, TranscriptNotifyListAndTheWaitTakeTheirValues) {
  posix::Options o;
  std::string error;
  ASSERT_TRUE(
      posix::ParseOptions({"--transcript", "chat.txt", "--notify=notify-send 'chat'", "--list",
                           "--transcript-limit", "64", "--wait-for-sysop=90", "1"},
                          o, error))
      << error;
  EXPECT_EQ(o.transcript, "chat.txt");
  EXPECT_EQ(o.transcriptLimitKb, 64);
  // Never parsed into, so it shows the values that hold when the options are absent.
  posix::Options defaults;
  EXPECT_EQ(defaults.transcriptLimitKb, 1024);
  EXPECT_EQ(o.waitForSysopSeconds, 90);
  EXPECT_EQ(defaults.waitForSysopSeconds, 0) << "as long as the idle limit";
  EXPECT_EQ(o.notify, "notify-send 'chat'");
  EXPECT_TRUE(o.list);
  EXPECT_EQ(o.commandTail, "1");
}

// Each value is one argument with blanks in it, and only the 3 may reach the tail.
TEST(PosixOptions, TheNamesADropFileLacksTakeTheirValues) {
  posix::Options o;
  std::string error;
  ASSERT_TRUE(posix::ParseOptions(
      {"--bbs-name", "Harbour Lights", "--sysop-name=Sam Keeper", "--city", "on the Internet", "3"},
      o, error))
      << error;
  EXPECT_EQ(o.bbsName, "Harbour Lights");
  EXPECT_EQ(o.sysopName, "Sam Keeper");
  EXPECT_EQ(o.city, "on the Internet");
  EXPECT_EQ(o.commandTail, "3");
}

TEST(PosixOptions, BadOptionsAreClearErrors) {
  struct Case {
    Args args;
    // Must not be empty: an empty string is found in any message, and the row would then check
    // nothing.
    std::string says;  // part of the message
  };
  // A missing value and an empty one get different messages, as --transcript and --transcript=
  // show. A port number is judged whole, so 12 is not taken as port 1. One place cannot serve two
  // ports, and repeating an option is refused even when both values agree, as with
  // --sysop-terminal no. The wait may be at most 86400 seconds, one day, so 86401 is the first
  // value too large.
  const std::vector<Case> cases = {
      {{"--frobnicate", "1"}, "unknown option --frobnicate"},
      {{"-x"}, "unknown option -x"},
      {{"--com"}, "--com needs N=WHERE"},
      {{"--com", "/dev/ttyS0"}, "expected N=WHERE"},
      {{"--com", "5=/dev/ttyS0"}, "must be 1, 2, 3 or 4"},
      {{"--com", "0=stdio"}, "must be 1, 2, 3 or 4"},
      {{"--com", "12=stdio"}, "must be 1, 2, 3 or 4"},
      {{"--com", "1="}, "say what COM1 is"},
      {{"--com", "1=fd:"}, "fd: needs a descriptor number"},
      {{"--com", "1=fd:x"}, "fd: needs a descriptor number"},
      {{"--com", "1=ttyS0"}, "not a device path"},
      {{"--com", "1=stdio", "--com", "1=fd:3"}, "COM1 is given twice"},
      {{"--com", "1=stdio", "--com", "2=stdio"}, "already COM1"},
      {{"--telnet=yes"}, "--telnet takes no value"},
      {{"--no-telnet", "--telnet", "1"}, "--telnet and --no-telnet say opposite things"},
      {{"--help=me"}, "--help takes no value"},
      {{"--attach="}, "--attach= needs a node"},
      {{"--watch="}, "--watch= needs a node"},
      {{"--attach", "1", "--watch", "1"}, "--attach and --watch: give one of them, once"},
      {{"--charset"}, "--charset needs cp437, utf8 or auto"},
      {{"--charset", "latin1", "1"}, "--charset latin1: expected cp437, utf8 or auto"},
      {{"--charset=UTF8", "1"}, "expected cp437, utf8 or auto"},
      {{"--charset", "utf8", "--charset=auto", "1"}, "--charset is given twice"},
      {{"--sysop-terminal"}, "--sysop-terminal needs auto, yes or no"},
      {{"--sysop-terminal=maybe", "1"}, "--sysop-terminal maybe: expected auto, yes or no"},
      {{"--sysop-terminal", "no", "--sysop-terminal=no", "1"}, "--sysop-terminal is given twice"},
      {{"--drop-file"}, "--drop-file needs the drop file's path"},
      {{"--drop-file="}, "--drop-file needs the drop file's path"},
      {{"--drop-file", "/a/DORINFO1.DEF", "--drop-file=/b/DORINFO1.DEF", "1"},
       "the drop file is given twice"},
      {{"--list=1"}, "--list takes no value"},
      {{"--transcript"}, "--transcript needs a FILE"},
      {{"--transcript="}, "the FILE name is empty"},
      {{"--transcript-limit"}, "--transcript-limit needs a size in KB"},
      {{"--transcript-limit=-1"}, "--transcript-limit -1: expected a size in KB"},
      {{"--transcript-limit", "1M"}, "expected a size in KB (0: no bound)"},
      {{"--transcript-limit", "99999999999"}, "expected a size in KB"},
      {{"--wait-for-sysop"}, "--wait-for-sysop needs SECONDS"},
      {{"--wait-for-sysop", "1m"}, "--wait-for-sysop 1m: expected whole seconds"},
      {{"--wait-for-sysop=-5"}, "expected whole seconds"},
      {{"--wait-for-sysop", "86401"}, "up to 86400"},
      {{"--notify"}, "--notify needs a COMMAND"},
      {{"--notify", ""}, "the COMMAND is empty"},
      {{"--bbs-name"}, "--bbs-name needs a NAME"},
      {{"--sysop-name="}, "--sysop-name: the NAME is empty"},
      {{"--city"}, "--city needs a TEXT"},
      // Options go first: one after the node is not the tail's.
      {{"1", "--telnet"}, "--telnet comes after the node: options go first"},
      {{"--com", "1=stdio", "1", "--charset=auto"}, "--charset=auto comes after the node"},
      {{"3", "X", "-h"}, "-h comes after the node"},
      {{"1", "--city=Springfield"}, "--city=Springfield comes after the node"},
      {{"1", "--wait-for-sysop", "5"}, "--wait-for-sysop comes after the node"},
      {{"1", "--watch"}, "--watch comes after the node"},
      {{"1", "--no-telnet"}, "--no-telnet comes after the node"},
  };
  for (const Case& c : cases) {
    posix::Options o;
    std::string error;
    // EXPECT rather than ASSERT lets the remaining rows run after one fails, so a single run shows
    // each message that changed.
    EXPECT_FALSE(posix::ParseOptions(c.args, o, error)) << c.args[0];
    EXPECT_NE(error.find(c.says), std::string::npos) << "got: " << error;
  }
}

}  // namespace
