// Each BBS package's set-up from the README, end to end: the drop file as the
// package writes it, where it writes it, the door started with the command
// line the README gives, and the caller on the line the package hands over
// (a pty as the door's standard input and output, or a socket).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace {

using e2e::CallerLine;
using e2e::DoorRun;
using e2e::Node;

const std::string kFossil = "FOSSIL present and ACTIVATED!";
const std::string kSerial = "FOSSIL overridden or Not Present.  Normal Comm Routines activated!";

std::string Lines(const std::vector<std::string>& lines, const std::string& end) {
  std::string out;
  for (const std::string& line : lines) out += line + end;
  return out;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The log's records without their padding.
std::vector<std::string> Records(const std::string& bytes) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at + 78 <= bytes.size(); at += 80) {
    std::string text = bytes.substr(at, 78);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    lines.push_back(text);
  }
  return lines;
}

struct PackageSetup {
  const char* package;
  CallerLine line;
  std::string node;     // the node the log is named after
  std::string program;  // TALKDOOR_BIN or a script in the node directory
  std::vector<std::string> args;
  std::vector<Node::File> files;
  std::string bbs, user, sysop;  // as the caller's screen shows them
  std::string driver;            // the log's third line
  std::string log = "";          // the log's path below the node directory, "" for TALKDOOn.LOG
  // The door leaves the terminal it was started on alone and serves its
  // sysop's side on TALKDOOn.SOCK.
  bool sysopAttaches = false;
};
// Test names and ctest's list show the case's name, not its bytes.
void PrintTo(const PackageSetup& c, std::ostream* os) {
  *os << c.package;
}

Node::File Script(const std::string& path, const std::string& body) {
  return {path, "#!/bin/sh\n" + body, true};
}

const std::string kBin = TALKDOOR_BIN;

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The README's WWIV section: the chain's script (in the door directory, with
// the built door for the package's) and ChainEdit's two command lines.
struct WwivReadme {
  Node::File script;
  std::string stdioLine, socketLine;
};

WwivReadme ReadWwivReadme() {
  const std::string readme = ReadAll(TALKDOOR_README);
  const std::size_t start = readme.find("\n### WWIV\n");
  if (start == std::string::npos) return {};
  const std::string section = readme.substr(start, readme.find("\n### ", start + 1) - start);
  WwivReadme found;
  const std::size_t code = section.find("```sh\n");
  if (code != std::string::npos) {
    const std::size_t body = code + 6;
    std::string script = section.substr(body, section.find("```\n", body) - body);
    script = Replaced(script, "/usr/bin/talkdoor", kBin);
    script = Replaced(script, "/srv/bbs/doors/talkdoor", "{dir}");
    found.script = {"talkdoor-wwiv", script, true};
  }
  // | B) Filename | `STDIO's` | `DOOR32's` |
  const std::size_t row = section.find("\n| B) Filename |");
  if (row != std::string::npos) {
    std::vector<std::string> quoted;
    std::stringstream cells(section.substr(row + 1, section.find('\n', row + 1) - row - 1));
    for (std::string part; std::getline(cells, part, '`');) quoted.push_back(part);
    if (quoted.size() >= 4) {
      found.stdioLine = quoted[1];
      found.socketLine = quoted[3];
    }
  }
  return found;
}

const WwivReadme readme = ReadWwivReadme();

// A ChainEdit command line as WWIV hands it to bash: %D the instance's
// dorinfo1.def, %N the instance, %H the caller's socket.
std::string WwivChain(const std::string& line) {
  std::string command = Replaced(line, "/srv/bbs/doors/talkdoor", "{dir}");
  command = Replaced(command, "%D", "{dir}/wwiv/e/3/temp/dorinfo1.def");
  command = Replaced(command, "%N", "3");
  return Replaced(command, "%H", "{fd}");
}

std::vector<PackageSetup> Setups() {
  // Synchronet v3.20: RBBS/QuickBBS DORINFO#.DEF in the node directory, hex
  // names, 12 upper-case lines, LF with Native Executable, COM1; %f is its
  // path, %# the node, %H the pass-through socket (telnet already handled).
  const Node::File sbbsDrop{"sbbs/node11/DORINFOB.DEF",
                            Lines({"VERTRAUEN", "DIGITAL", "MAN", "COM1", "38400 BAUD,N,8,1", "0",
                                   "JOHN", "DOE", "SPRINGFIELD, IL", "1", "50", "60"},
                                  "\n")};
  // ENiGMA node 11: DORINFOa.DEF below its drop file path, CR LF, line 10 2.
  const Node::File enigmaDrop{"enigma/drop/node11/DORINFOa.DEF",
                              Lines({"ENiGMA BBS", "NuSkooler", "NuSkooler", "COM1", "57600", "0",
                                     "jane", "jane", "Portland, OR", "2", "20", "546", "-1"},
                                    "\r\n")};
  // WWIV: dorinfo1.def in the instance's temporary directory, CR LF, 12 lines.
  const Node::File wwivDrop{"wwiv/e/3/temp/dorinfo1.def",
                            Lines({"WWIV BBS", "The Sysop", "", "COM1", "38400 BAUD,N,8,1", "0",
                                   "BOB", "", "Toronto, ON", "1", "100", "30"},
                                  "\r\n")};
  // Envy: <temp path>/<node>/dorinfo1.def; it runs the script with the node.
  const Node::File envyDrop{"envy/temp/2/dorinfo1.def",
                            Lines({"Envy BBS", "Andrew Pamment", " ", "COM1", "115200 BAUD,N,8,1",
                                   "0", "Carol", "White", "Melbourne", "1", "10", "45", "-1"},
                                  "\r\n")};
  // Magicka: <bbs path>/node<N>/dorinfo1.def; it runs the command with the
  // node and the socket.
  const Node::File magickaDrop{"magicka/node4/dorinfo1.def",
                               Lines({"Magicka BBS", "Sys", "Op", "COM1", "38400 BAUD,N,8,1", "0",
                                      "ALICE", "SMITH", "Sydney", "1", "20", "60", "-1"},
                                     "\r\n")};
  // Mystic: DORINFO1.DEF in the node's temporary directory on every node.
  const Node::File mysticDrop{"mystic/temp3/DORINFO1.DEF",
                              Lines({"Mystic Node", "Sysop", "Person", "COM1", "115200 BAUD,N,8,1",
                                     "0", "ALICE", "SMITH", "Sydney", "1", "255", "120", "0"},
                                    "\n")};
  // Synchronet's DOOR32.SYS with Socket I/O: comm type 2 and its
  // pass-through socket, the software's name for the board, no sysop.
  const Node::File sbbsDoor32{
      "sbbs/node11/DOOR32.SYS",
      Lines({"2", "{fd}", "38400", "Synchronet BBS for Linux  Version 3.22a", "7", "JOHN DOE",
             "JOHN DOE", "50", "60", "1", "11"},
            "\n")};
  // Magicka writes door32.sys beside dorinfo1.def: comm type 2 and the
  // caller's raw telnet socket, whether or not it runs the door on a pty.
  const Node::File magickaDoor32{"magicka/node4/door32.sys",
                                 Lines({"2", "{fd}", "38400", "Magicka 0.16", "7", "ALICE SMITH",
                                        "alice", "20", "60", "1", "4"},
                                       "\r\n")};
  const std::string magickaStdio =
      "cd \"{dir}\" || exit 1\n"
      "exec " +
      kBin + " --com 1=stdio --drop-file \"{dir}/magicka/node$1/dorinfo1.def\" \"$1\"\n";
  const std::string magickaSocket =
      "cd \"{dir}\" || exit 1\n"
      "exec " +
      kBin +
      " --com 1=fd:\"$2\" --telnet --drop-file \"{dir}/magicka/node$1/dorinfo1.def\" \"$1\"\n";
  return {
      {"Synchronet, Standard I/O",
       CallerLine::kStdioPty,
       "11",
       kBin,
       {"--com", "1=stdio", "--drop-file", "{dir}/sbbs/node11/DORINFOB.DEF", "11"},
       {sbbsDrop},
       "VERTRAUEN",
       "JOHN DOE",
       "DIGITAL MAN",
       kSerial},
      {"Synchronet, Socket",
       CallerLine::kSocket,
       "11",
       kBin,
       {"--com", "1=fd:{fd}", "--drop-file", "{dir}/sbbs/node11/DORINFOB.DEF", "11"},
       {sbbsDrop},
       "VERTRAUEN",
       "JOHN DOE",
       "DIGITAL MAN",
       kSerial},
      {"Synchronet, Socket, DOOR32.SYS",
       CallerLine::kSocket,
       "11",
       kBin,
       {"--drop-file", "{dir}/sbbs/node11/DOOR32.SYS", "11"},
       {sbbsDoor32},
       "Synchronet BBS for Linux  Version 3.22a",
       "JOHN DOE",
       "Sysop",
       kFossil},
      {"ENiGMA",
       CallerLine::kStdioPty,
       "11",
       kBin,
       {"--com", "1=stdio", "--charset", "auto", "--drop-file",
        "{dir}/enigma/drop/node11/DORINFOa.DEF", "11"},
       {enigmaDrop},
       "ENiGMA BBS",
       "jane jane",
       "NuSkooler NuSkooler",
       kFossil},
      // WWIV runs the chain's command line from the README with bash -c, %D,
      // %N (and %H) filled in; the script is the README's.
      {"WWIV, STDIO",
       CallerLine::kStdioPty,
       "3",
       "/bin/bash",
       {"-c", WwivChain(readme.stdioLine)},
       {wwivDrop, readme.script},
       "WWIV BBS",
       "BOB",
       "The Sysop",
       kSerial},
      {"WWIV, DOOR32 (Socket)",
       CallerLine::kTelnetSocket,
       "3",
       "/bin/bash",
       {"-c", WwivChain(readme.socketLine)},
       {wwivDrop, readme.script},
       "WWIV BBS",
       "BOB",
       "The Sysop",
       kSerial,
       "",
       true},
      {"Envy",
       CallerLine::kStdioPty,
       "2",
       "{dir}/talkdoor-envy",
       {"2"},
       {envyDrop,
        Script("talkdoor-envy",
               "cd \"{dir}\" || exit 1\n"
               "exec " +
                   kBin +
                   " --com 1=stdio --drop-file \"{dir}/envy/temp/$1/dorinfo1.def\" \"$1\"\n")},
       "Envy BBS",
       "Carol White",
       "Andrew Pamment",
       kFossil},
      {"Magicka, stdio = true",
       CallerLine::kStdioPty,
       "4",
       "{dir}/talkdoor-magicka",
       {"4", "9"},
       {magickaDrop, Script("talkdoor-magicka", magickaStdio)},
       "Magicka BBS",
       "ALICE SMITH",
       "Sys Op",
       kFossil},
      {"Magicka, stdio = false",
       CallerLine::kTelnetSocket,
       "4",
       "{dir}/talkdoor-magicka",
       {"4", "{fd}"},
       {magickaDrop, Script("talkdoor-magicka", magickaSocket)},
       "Magicka BBS",
       "ALICE SMITH",
       "Sys Op",
       kFossil},
      {"Magicka, stdio = false, door32.sys",
       CallerLine::kTelnetSocket,
       "4",
       "{dir}/talkdoor-magicka",
       {"4", "{fd}"},
       {magickaDoor32,
        Script("talkdoor-magicka",
               "cd \"{dir}\" || exit 1\n"
               "exec " +
                   kBin + " --drop-file \"{dir}/magicka/node$1/door32.sys\" \"$1\"\n")},
       "Magicka 0.16",
       "ALICE SMITH",
       "Sysop",
       kFossil},
      // Mystic through the per-node wrapper of "Several nodes".
      {"Mystic",
       CallerLine::kStdioPty,
       "1",
       "{dir}/talkdoor-node",
       {"3", "--com", "1=stdio"},
       {mysticDrop,
        {"node3/TALKDOO1.CFG", "{dir}/mystic/temp3\r\n"},
        Script("talkdoor-node",
               "node=$1; shift\n"
               "cd \"{dir}/node$node\" || exit 1\n"
               "exec " +
                   kBin + " \"$@\" 1\n")},
       "Mystic Node",
       "ALICE SMITH",
       "Sysop Person",
       kSerial,
       "node3/TALKDOO1.LOG"},
  };
}

class BbsSetups : public testing::TestWithParam<PackageSetup> {};

TEST_P(BbsSetups, TheDropFileAndCommandLineReachTheCaller) {
  const PackageSetup& setup = GetParam();
  Node node = NodeFor(kBin, setup.line, setup.node);
  node.program = setup.program;
  node.args = setup.args;
  node.files = setup.files;
  node.writeConfig = false;
  node.writeDropFile = false;
  DoorRun run(node);
  ASSERT_TRUE(run.CallerSees(setup.bbs + " presents ORBIT Chat")) << run.Dump();
  // The names in their label tabs, no blank before a tab's end.
  EXPECT_EQ(run.caller().Text(13, 3, static_cast<int>(setup.sysop.size()) + 2),
            "\xBE" + setup.sysop + "\xD4")
      << run.Dump();
  EXPECT_EQ(run.caller().Text(13, 43, static_cast<int>(setup.user.size()) + 2),
            "\xB8" + setup.user + "\xD5")
      << run.Dump();
  EXPECT_EQ(run.caller().At(1, 1).bg, 4) << "ANSI colours: line 10 is not 0";
  ASSERT_TRUE(run.CallerTypes("hello")) << run.Dump();
  if (setup.sysopAttaches) {
    struct stat st {};
    EXPECT_EQ(::stat((run.dir() + "/TALKDOO" + setup.node + ".SOCK").c_str(), &st), 0);
    EXPECT_EQ(run.SysopBytes(), "") << "the door left the terminal it was started on alone";
  }
  run.CallerHangsUp();
  ASSERT_TRUE(run.Exits()) << run.Dump();
  const std::vector<std::string> log =
      setup.log.empty() ? run.Log() : Records(ReadAll(run.dir() + "/" + setup.log));
  ASSERT_GE(log.size(), 4u) << run.Dump();
  EXPECT_EQ(log[0], "TALKDOOR .114 Firing up!");
  EXPECT_EQ(log[2], setup.driver);
  // (--charset auto logs what it found before the end.)
  EXPECT_EQ(log[log.size() - 2], "User dropped carrier!");
  EXPECT_EQ(log.back(), setup.user + " Exited Door.");
}

std::string SetupName(const testing::TestParamInfo<PackageSetup>& info) {
  std::string name;
  for (const char* p = info.param.package; *p; ++p) {
    if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Packages, BbsSetups, testing::ValuesIn(Setups()), SetupName);

// ChainEdit keeps 79 characters of a command line and cuts the rest without
// a word: the README's lines fit, and are not the REM a new chain starts with.
TEST(BbsSetupsReadme, WwivsCommandLinesFitChainEdit) {
  ASSERT_NE(readme.script.bytes, "") << "no script in the README's WWIV section";
  EXPECT_EQ(readme.script.bytes.rfind("#!/bin/sh\n", 0), 0u);
  for (const std::string& line : {readme.stdioLine, readme.socketLine}) {
    SCOPED_TRACE(line);
    ASSERT_FALSE(line.empty()) << "no command line in the README's WWIV table";
    EXPECT_LE(line.size(), 79u);
    EXPECT_NE(line.rfind("REM", 0), 0u);
  }
}

// The path --drop-file gives is opened as every drop file is: a link another
// user planted there is refused, and the sysop and the log say so.
TEST(BbsSetupsErrors, ANamedDropFileThatIsAPlantedLinkIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a link another owner";
  Node node = NodeFor(kBin, CallerLine::kSerialPty, "1");
  node.writeConfig = false;
  node.writeDropFile = false;
  node.files = {{"secret", "root:$6$secrethash\r\n" + Lines({"B", "S", "O", "COM1", "2400", "0",
                                                             "J", "D", "C", "1", "10", "45", "0"},
                                                            "\r\n")}};
  // The door stops before it opens a port.
  node.args = {"--com", "1=/dev/null", "--drop-file", "{dir}/drop/DORINFO1.DEF", "1"};
  node.beforeExec = [](const std::string& dir) {
    ::chmod((dir + "/secret").c_str(), 0600);
    ::mkdir((dir + "/drop").c_str(), 0755);
    const std::string link = dir + "/drop/DORINFO1.DEF";
    return ::symlink((dir + "/secret").c_str(), link.c_str()) == 0 &&
           ::lchown(link.c_str(), 64998, static_cast<gid_t>(-1)) == 0;
  };
  DoorRun run(node);
  ASSERT_TRUE(run.SysopSees("Reason: a link owned by uid 64998 is not followed")) << run.Dump();
  EXPECT_TRUE(run.sysop().Shows("I Cannot read " + run.dir() + "/drop/DORINFO1.DEF!"));
  ASSERT_TRUE(run.Exits()) << run.Dump();
  EXPECT_EQ(run.SysopBytes().find("secrethash"), std::string::npos);
  EXPECT_EQ(run.Log(), (std::vector<std::string>{
                           "Can't read DORINFO1.DEF: a link owned by uid 64998 is not followed",
                           " Exited Door."}));
}

}  // namespace
