// Bad files in the node's directory: the drop file, the configuration file
// and MACROS.DEF as something other than a sound text file. Each run must
// either refuse to start with a clear message and an orderly end, or read the
// file soundly and chat; none may crash or hang.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/sim/machine.h"
#include "tests/node_files.h"

namespace {

using door_test::DropFile;

// Runs the door programs on a simulated machine whose node directory is sound except for one file,
// then judges each run by the bytes it painted and the log it left. Cases() builds a table in
// which each row pairs a file with a Shape, a function that puts the odd form in that file's
// place. The first test writes a healthy node, applies the row's Shape, queues the sysop's keys
// and only then runs, since the program goes to its end within one call. The second test does the
// same with a link standing where the log belongs.
const std::string kDrop = "BBS/DORINFO1.DEF";
const std::string kConfig = "TALKDOO1.CFG";
const std::string kMacros = "MACROS.DEF";
const std::string kChatOver = "Chat over.  BBS resuming";

// What a file is made into; `path` is below the machine's directory.
using Shape = std::function<void(sim::Machine&, const std::string& path)>;

// The bytes are captured by value, because the Shape is kept in the table long after the argument,
// often a temporary, is gone.
Shape Bytes(const std::string& bytes) {
  return [bytes](sim::Machine& m, const std::string& path) { m.WriteFile(path, bytes); };
}
// Only clears the name; the caller then makes the new thing there. remove_all takes a file, a link
// (not its target) or a full directory, and a name that does not exist is no error.
void Replace(sim::Machine& m, const std::string& path) {
  std::filesystem::remove_all(std::filesystem::path(m.directory()) / path);
}
void Directory(sim::Machine& m, const std::string& path) {
  // The healthy file has to go first: create_directories fails when a regular file already has the
  // name.
  Replace(m, path);
  std::filesystem::create_directories(std::filesystem::path(m.directory()) / path);
}
void Fifo(sim::Machine& m, const std::string& path) {
  Replace(m, path);
  // Opening a FIFO for reading normally blocks until a writer comes, and none ever does here, so a
  // program that simply opened it would hang. An ASSERT may stand here because the function
  // returns void; it leaves this helper only.
  ASSERT_EQ(::mkfifo((m.directory() + "/" + path).c_str(), 0600), 0);
}
// The target is stored in the link just as given, not joined to the machine's directory. A
// relative one is therefore resolved from where the link lies: "DORINFO1.DEF" placed at
// BBS/DORINFO1.DEF points to itself, while "/dev/zero" reaches the real device.
Shape LinkTo(const std::string& target) {
  return [target](sim::Machine& m, const std::string& path) {
    Replace(m, path);
    std::filesystem::create_symlink(target, std::filesystem::path(m.directory()) / path);
  };
}

// A link another user planted, to a file only root may read: refused, never
// followed. Only root can give a link another owner, so these cases run as root.
constexpr uid_t kPlanter = 64998;
// A made-up line that serves as a marker: the first test looks for "secrethash" in what both sides
// were sent, and finding it means the file's text got out.
const std::string kSecret = "root:$6$secrethash:19000:0:99999:7:::";
Shape PlantedLink(uid_t owner) {
  return [owner](sim::Machine& m, const std::string& path) {
    Replace(m, path);
    // The marker is the first line and a sound drop file follows it, so a program that did follow
    // the link would find readable text, not a file to turn down for its form.
    m.WriteFile("SECRET", kSecret + "\r\n" + DropFile{}.Text());
    const std::string secret = m.directory() + "/SECRET";
    ::chmod(secret.c_str(), 0600);
    const std::string link = m.directory() + "/" + path;
    ASSERT_EQ(::symlink(secret.c_str(), link.c_str()), 0);
    // lchown changes the link itself, where chown would go through it and change SECRET. A group
    // of -1 leaves the group as it is.
    ASSERT_EQ(::lchown(link.c_str(), owner, static_cast<gid_t>(-1)), 0);
  };
}
// The uid is spelled out here and in kPlantedFile, so both texts must change together with
// kPlanter.
const std::string kRefusedLink = "a link owned by uid 64998 is not followed";
// A file of the planter's own, open to everyone, in the file's place.
Shape PlantedFile(const std::string& bytes) {
  // Unlike PlantedLink, the name holds a regular file, so the refusal has to come from the file's
  // owner or mode and not from its being a link.
  return [bytes](sim::Machine& m, const std::string& path) {
    Replace(m, path);
    m.WriteFile(path, bytes);
    const std::string file = m.directory() + "/" + path;
    ASSERT_EQ(::chown(file.c_str(), kPlanter, kPlanter), 0);
    // Set explicitly, since the mode a file is created with is cut down by the umask and chmod's
    // is not.
    ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
  };
}
const std::string kPlantedFile = "is owned by uid 64998, neither this user nor root";

// A fixed seed gives the same bytes on every run, so a failure can be repeated. The unsigned
// product wraps at 32 bits by definition. Bits 16 to 23 are taken because the low bits of such a
// generator repeat after very few steps; the first x is 3554416254, which gives the byte 0xDC.
std::string Binary(std::size_t size) {
  std::string bytes;
  unsigned x = 12345;
  for (std::size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    bytes += static_cast<char>(x >> 16);
  }
  return bytes;
}

// Refused: the program stops before any chat and leaves its reason on the screen and in the log.
// Chats: it runs on until the sysop's Esc ends the chat.
enum class Ends { Refused, Chats };

// One row of the table. The rows use designated initializers, which must keep the order of the
// fields below, so a new field goes where every row can still name it in order.
struct BadFile {
  const char* name;
  // Path below the machine's directory. It is also compared with kMacros to leave program B out of
  // the macro rows.
  std::string file;
  Shape shape;
  Ends ends;
  // Refused: the local screen's message and the log's reason line. Chats: a
  // text the local screen shows, if any.
  std::string screen;
  // Matched as the start of a line, so it may be cut short. For Refused it must be the line just
  // before the last; for Chats any line will do, and empty means no check.
  std::string logLine;
  // The log's last line; a refused start has no user name yet.
  std::string exitLine = "";
};

// Starts from the sound default drop file, so a case names only the fields it spoils and every
// other line stays valid.
DropFile With(const std::function<void(DropFile&)>& change) {
  DropFile drop;
  change(drop);
  return drop;
}

// The parentheses matter: they give 65536 letters, while braces would be taken as a list of
// characters.
const std::string kLong(64 * 1024, 'W');

// The rows that need files of another owner are added only when the tests run as root, so the
// number of cases depends on the user.
std::vector<BadFile> Cases() {
  const std::string drop = DropFile{}.Text();
  // The leading blank is part of the text: the line is the user name, a blank and "Exited Door.",
  // and the name is still empty when the start is refused.
  const std::string refused = " Exited Door.";
  const std::string john = "JOHN DOE Exited Door.";
  std::vector<BadFile> cases = {
      // --- the drop file (missing, empty, a directory and short files are
      // the configuration tests' cases)
      {.name = "DropTruncatedMidLine",
       .file = kDrop,
       .shape = Bytes(drop.substr(0, drop.find("DOE") + 1)),
       .ends = Ends::Chats,
       .screen = "",
       .logLine = "",
       .exitLine = "JOHN D Exited Door."},
      {.name = "DropBinary",
       .file = kDrop,
       .shape = Bytes(Binary(4096)),
       .ends = Ends::Refused,
       .screen = "is not a text file!",
       .logLine = "Drop file DORINFO1.DEF is not text!",
       .exitLine = refused},
      {.name = "DropFifo",
       .file = kDrop,
       .shape = Fifo,
       .ends = Ends::Refused,
       .screen = "Reason: is not a regular file",
       .logLine = "Can't read DORINFO1.DEF: is not a regular file",
       .exitLine = refused},
      {.name = "DropLinkToDevZero",
       .file = kDrop,
       .shape = LinkTo("/dev/zero"),
       .ends = Ends::Refused,
       .screen = "Reason: is not a regular file",
       .logLine = "Can't read DORINFO1.DEF: is not a regular file",
       .exitLine = refused},
      {.name = "DropLinkToItself",
       .file = kDrop,
       .shape = LinkTo("DORINFO1.DEF"),
       .ends = Ends::Refused,
       .screen = "Reason: Too many levels of symbolic links",
       .logLine = "Can't read DORINFO1.DEF: Too many levels",
       .exitLine = refused},
      {.name = "DropDanglingLink",
       .file = kDrop,
       .shape = LinkTo("/nonexistent/DORINFO1.DEF"),
       .ends = Ends::Refused,
       .screen = "Reason: No such file or directory",
       .logLine = "Can't read DORINFO1.DEF: No such file or directory",
       .exitLine = refused},
      // Read as far as the bound: the caller's name is there, the lines after
      // the long one read as empty, as a short file's do.
      {.name = "DropCityOf64KiB",
       .file = kDrop,
       .shape = Bytes(With([](DropFile& d) { d.city = kLong; }).Text()),
       .ends = Ends::Chats,
       .screen = "",
       .logLine = "",
       .exitLine = john},
      {.name = "DropFirstLineOf64KiB",
       .file = kDrop,
       .shape = Bytes(With([](DropFile& d) { d.bbs = kLong; }).Text()),
       .ends = Ends::Refused,
       .screen = "is too large!",
       .logLine = "Drop file DORINFO1.DEF too large!",
       .exitLine = refused},
      {.name = "DropBbsNameOf60KiB",
       .file = kDrop,
       .shape = Bytes(With([](DropFile& d) { d.bbs = std::string(60 * 1024, 'B'); }).Text()),
       .ends = Ends::Chats,
       .screen = "",
       .logLine = "",
       .exitLine = john},
      {.name = "DropLongNames",
       .file = kDrop,
       .shape = Bytes(With([](DropFile& d) {
                        // Far longer than the 78 columns of text in a log record. The exit line is
                        // cut there, so 78 F's are all that is left: neither the last name nor
                        // "Exited Door." fits.
                        d.userFirst = std::string(300, 'F');
                        d.userLast = "L";
                        d.sysopFirst = std::string(300, 'S');
                        d.city = std::string(300, 'C');
                      }).Text()),
       .ends = Ends::Chats,
       .screen = "",
       .logLine = "",
       .exitLine = std::string(78, 'F')},
      {.name = "DropPaddedPast64KiB",
       .file = kDrop,
       .shape = Bytes(drop + std::string(200 * 1024, 'x')),
       .ends = Ends::Chats,
       .screen = "",
       .logLine = "",
       .exitLine = john},
      // COM9 has no serial channel: the caller's side is off, the sysop chats.
      {.name = "DropNumbersOutOfRange",
       .file = kDrop,
       .shape = Bytes(With([](DropFile& d) {
                        d.com = "COM9";
                        // The same text makes DropSpeedCannotBeSet end with a refusal, where the
                        // port is COM1. Here there is no channel to set the speed on, so the run
                        // goes on to the chat.
                        d.speed = "1e39 BAUD,Q,99,-7";
                        // Too large for a 32-bit integer. Of the others, 1e999 is beyond even a
                        // double (about 1.8e308) and 70000 is beyond 16 bits, signed or not.
                        d.graphics = "99999999999";
                        d.security = "-1e300";
                        d.minutes = "1e999";
                        d.fossil = "70000";
                      }).Text()),
       .ends = Ends::Chats,
       .screen = "",
       .logLine = "",
       .exitLine = john},
      {.name = "DropSpeedCannotBeSet",
       .file = kDrop,
       .shape = Bytes(With([](DropFile& d) { d.speed = "1e39 BAUD,Q,99,-7"; }).Text()),
       .ends = Ends::Refused,
       .screen = "Cannot open serial port",
       .logLine = "Cannot open COM1:",
       .exitLine = john},
      {.name = "DropFossilAndHugeNumbers",
       .file = kDrop,
       .shape = Bytes(With([](DropFile& d) {
                        // One below the lowest 16-bit integer, -32768. Likewise 1e5 is above the
                        // highest, 32767, and -1e40 is beyond the range of a float (about 3.4e38).
                        d.graphics = "-32769";
                        d.security = "1e5";
                        d.minutes = "-1e40";
                        d.fossil = "-1.4";
                      }).Text()),
       .ends = Ends::Chats,
       .screen = "",
       .logLine = "",
       .exitLine = john},
      // Control bytes in the texts the screens show are dropped as the file is
      // read: nothing of them reaches the caller (nor the log).
      {.name = "DropNamesWithEscapes",
       .file = kDrop,
       .shape = Bytes(With([](DropFile& d) {
                        // A terminal's "set title" string, closed by BEL. The literal is split
                        // because a hex escape takes in every hex digit that follows, so the B's
                        // of "BBS" would become part of \x07.
                        d.bbs =
                            "\x1b]0;owned\x07"
                            "BBS";
                        // Clear the screen, then ask for the cursor position. With the two ESC
                        // bytes dropped, the harmless-looking rest "[2J[6n" stays as the first
                        // name in the exit line.
                        d.userFirst = "\x1b[2J\x1b[6n";
                        // 0x9B is the one-byte form of ESC [ on some terminals but a plain
                        // character in code page 437, so it stays in the name while BEL and
                        // backspace go. The split keeps the 5 out of the hex escape.
                        d.userLast =
                            "\x9b"
                            "5n\x07\x08";
                        d.city = "\x1bP$q\x1b\\";
                      }).Text()),
       .ends = Ends::Chats,
       .screen = "",
       .logLine = "",
       .exitLine = "[2J[6n \x9b"
                   "5n Exited Door."},
      {.name = "DropNulBytes",
       .file = kDrop,
       .shape = Bytes(With([](DropFile& d) {
                        // The length is given because a string built from the bare literal would
                        // end at the NUL. Dropping that byte leaves "JOHN", as the exit line
                        // expects.
                        d.userFirst = std::string("JO\0HN", 5);
                        d.com = std::string("COM\0", 4);
                      }).Text()),
       .ends = Ends::Chats,
       .screen = "",
       .logLine = "",
       .exitLine = "JOHN DOE Exited Door."},

      // --- the configuration file
      {.name = "ConfigEmpty",
       .file = kConfig,
       .shape = Bytes(""),
       .ends = Ends::Refused,
       .screen = "Reason: No such file or directory",
       .logLine = "Can't read DORINFO1.DEF: No such file or directory",
       .exitLine = refused},
      {.name = "ConfigTruncated",
       .file = kConfig,
       .shape = Bytes("C:\\BB"),
       .ends = Ends::Refused,
       .screen = "I Cannot read C:\\BB\\DORINFO1.DEF!",
       .logLine = "Can't read DORINFO1.DEF: No such file or directory",
       .exitLine = refused},
      {.name = "ConfigBinary",
       .file = kConfig,
       .shape = Bytes(Binary(2000)),
       .ends = Ends::Refused,
       .screen = "I Cannot read",
       .logLine = "Can't read DORINFO1.DEF:",
       .exitLine = refused},
      {.name = "ConfigDirectory",
       .file = kConfig,
       .shape = Directory,
       .ends = Ends::Refused,
       .screen = "I Cannot find TALKDOO1.CFG!",
       .logLine = "Didn't find TALKDOO1.CFG file!",
       .exitLine = refused},
      {.name = "ConfigFifo",
       .file = kConfig,
       .shape = Fifo,
       .ends = Ends::Refused,
       .screen = "I Cannot find TALKDOO1.CFG!",
       .logLine = "Didn't find TALKDOO1.CFG file!",
       .exitLine = refused},
      {.name = "ConfigLinkToDevZero",
       .file = kConfig,
       .shape = LinkTo("/dev/zero"),
       .ends = Ends::Refused,
       .screen = "I Cannot find TALKDOO1.CFG!",
       .logLine = "Didn't find TALKDOO1.CFG file!",
       .exitLine = refused},
      {.name = "ConfigLineOf64KiB",
       .file = kConfig,
       .shape = Bytes(kLong + "\r\nx\r\n"),
       .ends = Ends::Refused,
       .screen = "Reason: File name too long",
       .logLine = "Can't read DORINFO1.DEF: File name too long",
       .exitLine = refused},
      {.name = "ConfigEscapesInPath",
       .file = kConfig,
       .shape = Bytes("C:\\\x1b]0;x\x07\r\n"),
       .ends = Ends::Refused,
       .screen = "I Cannot read",
       .logLine = "Can't read DORINFO1.DEF: No such file or directory",
       .exitLine = refused},

      // --- MACROS.DEF: never stops the door
      {.name = "MacrosEmpty",
       .file = kMacros,
       .shape = Bytes(""),
       .ends = Ends::Chats,
       .screen = "",
       .logLine = "",
       .exitLine = john},
      {.name = "MacrosTruncated",
       .file = kMacros,
       .shape = Bytes("MS,MicroSoft\r\nDOS,Disk Oper"),
       .ends = Ends::Chats,
       .screen = "",
       .logLine = "",
       .exitLine = john},
      {.name = "MacrosBinary",
       .file = kMacros,
       .shape = Bytes(Binary(8192)),
       .ends = Ends::Chats,
       .screen = "",
       .logLine = "",
       .exitLine = john},
      {.name = "MacrosDirectory",
       .file = kMacros,
       .shape = Directory,
       .ends = Ends::Chats,
       .screen = "Could not Find MACROS.DEF!",
       .logLine = "",
       .exitLine = john},
      {.name = "MacrosFifo",
       .file = kMacros,
       .shape = Fifo,
       .ends = Ends::Chats,
       .screen = "Could not Find MACROS.DEF!",
       .logLine = "",
       .exitLine = john},
      {.name = "MacrosLinkToDevZero",
       .file = kMacros,
       .shape = LinkTo("/dev/zero"),
       .ends = Ends::Chats,
       .screen = "Could not Find MACROS.DEF!",
       .logLine = "",
       .exitLine = john},
      {.name = "MacrosLineOf64KiB",
       .file = kMacros,
       .shape = Bytes("X," + kLong + "\r\nMS,MicroSoft\r\n"),
       .ends = Ends::Chats,
       .screen = "",
       .logLine = "",
       .exitLine = john},
      {.name = "MacrosOf2MiB",
       .file = kMacros,
       .shape = Bytes(std::string(2 << 20, 'm')),
       .ends = Ends::Chats,
       .screen = "",
       .logLine = "",
       .exitLine = john},
      {.name = "MacrosWithEscapes",
       .file = kMacros,
       .shape = Bytes("\x1b[2J,\x1b]0;x\x07\r\nX,\x1b[6n\x9b"
                      "c\r\n"),
       .ends = Ends::Chats,
       .screen = "",
       .logLine = "",
       .exitLine = john},
  };
  // Giving a file or link to another uid takes root. Other users run the remaining rows instead of
  // having the whole test skipped.
  if (::geteuid() == 0) {
    const std::vector<BadFile> planted = {
        {.name = "DropPlantedLink",
         .file = kDrop,
         .shape = PlantedLink(kPlanter),
         .ends = Ends::Refused,
         .screen = "Reason: " + kRefusedLink,
         .logLine = "Can't read DORINFO1.DEF: " + kRefusedLink,
         .exitLine = refused},
        {.name = "ConfigPlantedLink",
         .file = kConfig,
         .shape = PlantedLink(kPlanter),
         .ends = Ends::Refused,
         .screen = "Reason: " + kRefusedLink,
         .logLine = "Can't read TALKDOO1.CFG: " + kRefusedLink,
         .exitLine = refused},
        {.name = "MacrosPlantedLink",
         .file = kMacros,
         .shape = PlantedLink(kPlanter),
         .ends = Ends::Chats,
         .screen = "Cannot read MACROS.DEF: " + kRefusedLink,
         .logLine = "Can't read MACROS.DEF: " + kRefusedLink,
         .exitLine = john},
        // Files of another user's, or ones every user may change: refused.
        {.name = "DropPlantedFile",
         .file = kDrop,
         .shape = PlantedFile(drop),
         .ends = Ends::Refused,
         .screen = "Reason: " + kPlantedFile,
         .logLine = "Can't read DORINFO1.DEF: " + kPlantedFile,
         .exitLine = refused},
        {.name = "MacrosPlantedFile",
         .file = kMacros,
         .shape = PlantedFile("MS,\x1b]0;T\x07\x1b[2J\r\n"),
         .ends = Ends::Chats,
         .screen = "Cannot read MACROS.DEF: is owned by uid 64998",
         .logLine = "Can't read MACROS.DEF: " + kPlantedFile,
         .exitLine = john},
        // A link of root's own is the sysop's doing: followed.
        {.name = "MacrosRootsLink",
         .file = kMacros,
         .shape = PlantedLink(0),
         .ends = Ends::Chats,
         .screen = "",
         .logLine = "",
         .exitLine = john},
    };
    cases.insert(cases.end(), planted.begin(), planted.end());
  }
  return cases;
}

// Every row runs under program A and then program B, except the macro rows, which run under A
// alone.
TEST(BadFiles, EachEndsInOrderOrReadsSoundly) {
  for (const BadFile& c : Cases()) {
    for (const bool programB : {false, true}) {
      if (programB && c.file == kMacros) continue;  // program B has no macros
      SCOPED_TRACE(std::string(c.name) + (programB ? " (B)" : " (A)"));
      // A new machine for each run, so that no log, key or file is carried over from the one
      // before.
      sim::Machine m;
      m.AttachCaller(sim::CallerOptions{});
      // The sound node comes first and the Shape last. The other way round, these writes would put
      // a good file back, or go through the link or FIFO just made.
      door_test::WriteNode(m, DropFile{});
      m.WriteFile(kMacros, "MS,MicroSoft\r\n");
      // Node 1, which is why the files are called TALKDOO1.CFG, TALKDOO1.LOG and DORINFO1.DEF.
      m.SetCommandTail("1");
      c.shape(m, c.file);
      // The sysop types a word with each macro's abbreviation, then Esc.
      m.LocalKeys(20, "x ms ");
      // Due at 30 on the simulated clock, after the typed words at 20. This key is what ends the
      // chat; a refused start is over before either time.
      m.LocalKey(30, "\x1b");

      // The programs end by throwing platform::ProcessEnded, which the helper has to absorb;
      // anything that still escapes is a failure. Ended() then confirms that the run came to a
      // proper end.
      ASSERT_NO_THROW(programB ? door_test::RunProgramB(m) : door_test::RunProgramA(m));
      ASSERT_TRUE(m.Ended());
      const std::string logBytes = m.ReadFile("TALKDOO1.LOG");
      // The log is made of 80-byte records: 78 of text, padded, then CR LF. Three records are 240
      // bytes with line ends at 78, 158 and 238, so a stray line break from a file's text would
      // show up here or in the loops below.
      ASSERT_EQ(logBytes.size() % 80, 0u);
      for (std::size_t at = 78; at < logBytes.size(); at += 80) {
        EXPECT_EQ(logBytes.substr(at, 2), "\r\n");
      }
      for (std::size_t at = 0; at < logBytes.size(); ++at) {
        // Where char is signed, 0x9B would be negative and count as below 0x20, and the name that
        // rightly keeps that byte would fail the check.
        const auto byte = static_cast<unsigned char>(logBytes[at]);
        // Columns 78 and 79 of each record hold its CR LF, the only control bytes allowed.
        if (at % 80 < 78) {
          EXPECT_FALSE(byte < 0x20 || byte == 0x7F) << "a control byte at " << at;
        }
      }
      const std::vector<std::string> log = m.LogLines("TALKDOO1.LOG");
      // Must stop the test when it fails: the line before the last is read further down, and with
      // fewer than two lines that index would wrap round.
      ASSERT_GE(log.size(), 2u);
      // Both sides are escaped so that a failure prints unusual bytes readably and does not send
      // them to the terminal running the tests.
      EXPECT_EQ(sim::Escaped(log.back()), sim::Escaped(c.exitLine));
      const std::string local = m.LocalBytes();
      EXPECT_EQ(local.find("secrethash"), std::string::npos);
      EXPECT_EQ(m.RemoteBytes().find("secrethash"), std::string::npos);
      // No file's text drives the caller's terminal: the door itself sends no
      // control strings (OSC, DCS) and no BEL.
      for (const char* driving : {"\x1b]", "\x1bP", "\x07"}) {
        EXPECT_EQ(m.RemoteBytes().find(driving), std::string::npos) << sim::Escaped(driving);
      }
      if (c.ends == Ends::Refused) {
        // Searched in the bytes sent and not in the final screen, so a message that has since
        // scrolled off or been cleared still counts.
        EXPECT_NE(local.find(c.screen), std::string::npos)
            << "the sysop is not told: " << c.screen << "\n"
            << m.LocalScreen().Dump();
        // The reason is logged first and the exit line after it, so it is always second from the
        // end.
        EXPECT_EQ(log[log.size() - 2].rfind(c.logLine, 0), 0u) << log[log.size() - 2];
        EXPECT_EQ(local.find(kChatOver), std::string::npos);
        // 20 is when the first key is due, so this also shows that the refusal did not wait for
        // the sysop to press something.
        EXPECT_LT(m.Now(), 20) << "a refused start takes its pauses only";
      } else {
        // This text appears only once the chat has been left, so it proves that the Esc at 30 was
        // read.
        EXPECT_NE(local.find(kChatOver), std::string::npos)
            << "the chat did not run to the sysop's Esc\n"
            << m.LocalScreen().Dump();
        if (!c.screen.empty()) {
          EXPECT_NE(local.find(c.screen), std::string::npos) << c.screen;
        }
        if (!c.logLine.empty()) {
          // Any line may match, because the chat goes on logging after a macro file has been
          // refused.
          EXPECT_NE(
              std::find_if(log.begin(), log.end(),
                           [&](const std::string& line) { return line.rfind(c.logLine, 0) == 0; }),
              log.end())
              << "not in the log: " << c.logLine;
        }
        // The version texts repeat each program's kProgramVersion and must be changed with it.
        EXPECT_EQ(log[0], std::string("TALKDOOR ") + (programB ? ".002" : ".114") + " Firing up!");
      }
    }
  }
}

// The log through a link: another user's is refused (the sysop is told; the
// file it names is neither made nor appended to), root's own is followed.
TEST(BadFiles, TheLogFollowsOnlyRootsOwnLinks) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a link another owner";
  // The two halves need different targets. The planted link names a file that exists, to show that
  // nothing is appended; root's own names one that does not, so the log can only appear there if
  // the link was followed.
  for (const bool planted : {true, false}) {
    SCOPED_TRACE(planted ? "planted" : "root's");
    sim::Machine m;
    m.AttachCaller(sim::CallerOptions{});
    door_test::WriteNode(m, DropFile{});
    m.SetCommandTail("1");
    m.WriteFile("elsewhere/evil.sh", "#!/bin/sh\n");
    const std::string existing = m.directory() + "/elsewhere/evil.sh";
    const std::string missing = m.directory() + "/elsewhere/new.sh";
    const std::string link = m.directory() + "/TALKDOO1.LOG";
    ASSERT_EQ(::symlink(planted ? existing.c_str() : missing.c_str(), link.c_str()), 0);
    // Ownership is set on the link alone. For the missing target a plain chown would fail, as
    // there is nothing behind the link yet.
    ASSERT_EQ(::lchown(link.c_str(), planted ? kPlanter : 0, static_cast<gid_t>(-1)), 0);
    m.LocalKey(30, "\x1b");
    ASSERT_NO_THROW(door_test::RunProgramA(m));
    if (planted) {
      EXPECT_NE(m.LocalBytes().find("Cannot write the log TALKDOO1.LOG: " + kRefusedLink),
                std::string::npos)
          << m.LocalScreen().Dump();
      // Compared whole, so even one added record would show.
      EXPECT_EQ(m.ReadFile("elsewhere/evil.sh"), "#!/bin/sh\n");
      EXPECT_FALSE(m.FileExists("elsewhere/new.sh"));
    } else {
      // Read by its real name and not through the link, which proves where the records were
      // written.
      const std::vector<std::string> log = m.LogLines("elsewhere/new.sh");
      ASSERT_GE(log.size(), 2u);
      EXPECT_EQ(log.back(), "JOHN DOE Exited Door.");
    }
  }
}

}  // namespace
