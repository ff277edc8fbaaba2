// The node's configuration file and the BBS drop file: who is on line, on
// which port, at what speed. Fills the Session record once at start-up.
#include "door/session/config.h"

#include <limits>
#include <vector>

#include "door/comm/output.h"
#include "door/session/exits.h"
#include "door/session/fields.h"
#include "door/session/log.h"
#include "door/session/numbers.h"
#include "platform/ascii.h"

namespace door {
namespace {

// Both files are short text files; anything past this is not ours to read.
constexpr std::size_t kMaxFileBytes = 64 * 1024;
constexpr std::size_t kLogWidth = 78;
// Lines 7 and 8 name the caller: a drop file that stops before them is not one.
constexpr int kLinesNamingCaller = 8;
constexpr int kDropFileLines = 13;

// The help text and the exit of a door that cannot start: on the local screen
// only (the port is not set up yet), then the log and the door's own exit.
// The machine hears why, for whoever started the door.
[[noreturn]] void RefuseToStart(Door& door, const std::vector<std::string>& lines,
                                const std::string& logText, platform::RunFailure why,
                                const std::string& reason) {
  door.machine.process.CouldNotRun(why, reason);
  door.machine.screen.Clear();
  for (const std::string& line : lines) ConsolePrint(door, line + "\r\n");
  WaitSeconds(door, 5);
  WriteLog(door, logText);
  ExitDoor(door);
}

// The detailed log text when it fits a record, else the short one.
std::string FitLog(const std::string& detailed, const std::string& brief) {
  return detailed.size() <= kLogWidth ? detailed : brief;
}

[[noreturn]] void MissingConfiguration(Door& door, const std::string& name) {
  RefuseToStart(door,
                {"I Cannot find " + name + "!", "I MUST Have that File!",
                 "If you Haven't created it, Here's the format", name + " is the file name",
                 "Line 1: f:\\rbbs             Path to DORINFOx.DEF.  NO BACKSLASH!",
                 "Line 2: f:\\bulletin\\Bull1.  Path to ASCII Bulletin",
                 "Line 3: f:\\bulletin\\Bull1c. Path to ANSI Bulletin",
                 "Line 4: ATE1V1Q0X7&C1&D3    INIT String for modem.  To Respond 'OK'",
                 "IMPORTANT: Modem Init string must ALSO Enable CONNECT Message!"},
                "Didn't find " + name + " file!", platform::RunFailure::kConfiguration,
                "cannot find the node's configuration " + name);
}

[[noreturn]] void UnreadableFile(Door& door, const std::string& name, const std::string& shortName,
                                 const std::string& reason, const std::string& hint,
                                 platform::RunFailure why) {
  std::vector<std::string> lines = {"I Cannot read " + name + "!", "Reason: " + reason};
  if (!hint.empty()) lines.push_back(hint);
  RefuseToStart(door, lines,
                FitLog("Can't read " + shortName + ": " + reason, "Can't read " + shortName + "!"),
                why, "cannot read " + name + ": " + reason);
}

std::string RemoveTrailingBlanks(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

float ToReal(double value) {
  constexpr double kMax = std::numeric_limits<float>::max();
  if (value > kMax) return std::numeric_limits<float>::max();
  if (value < -kMax) return std::numeric_limits<float>::lowest();
  return static_cast<float>(value);
}

// The node number in upper-case hex ("10" gives "A"); other text unchanged.
std::string HexNode(const std::string& node) {
  if (node.empty() || node.size() > 4 ||
      node.find_first_not_of("0123456789") != std::string::npos) {
    return node;
  }
  static const char kDigits[] = "0123456789ABCDEF";
  int value = std::stoi(node);
  std::string hex;
  do {
    hex.insert(hex.begin(), kDigits[value % 16]);
    value /= 16;
  } while (value > 0);
  return hex;
}

}  // namespace

std::string NodeFileName(const Door& door, const std::string& extension) {
  const std::string& program = door.session.ProgramName;
  const std::string stem = program.size() == 8 ? program.substr(0, 7) : program;
  return stem + door.session.NodeNumber + extension;
}

namespace {
// The command tail without its leading blanks, upper-cased.
std::string CommandLineOf(const std::string& tail) {
  const std::size_t start = tail.find_first_not_of(' ');
  return start == std::string::npos ? "" : platform::AsciiUpper(tail.substr(start));
}
}  // namespace

std::string NodeNumberOf(const std::string& tail, bool nodeIsWholeTail) {
  const std::string line = CommandLineOf(tail);
  if (nodeIsWholeTail) return line;
  std::string node = FormatDisplay(ReadNumber(line));
  if (node[0] == ' ') node.erase(0, 1);
  return node;
}

void SetCommandLine(Door& door, const std::string& tail) {
  door.session.CommandLine = CommandLineOf(tail);
  door.session.NodeNumber = NodeNumberOf(tail, door.variant.nodeIsWholeTail);
}

namespace {

// Where the drop file is, and what to tell the sysop when it cannot be read.
struct DropFileLocation {
  std::string name;       // as the door opens it
  std::string shortName;  // for the log's 78 columns
  std::string hint;
};

// The path the command line names: the BBS wrote the file and said where, so
// the configuration file has nothing to add and is not read.
DropFileLocation NamedOnCommandLine(Session& s, const std::string& path) {
  const std::size_t cut = path.find_last_of("\\/");
  s.DropFilePath = cut == std::string::npos ? "" : path.substr(0, cut);
  return {path, cut == std::string::npos ? path : path.substr(cut + 1),
          "Check the drop file's path on the command line (--drop-file)."};
}

// Line 1 of the node's configuration file and the node's name.
DropFileLocation NamedByConfiguration(Door& door) {
  Session& s = door.session;
  platform::Files& files = door.machine.files;

  const std::string configName = NodeFileName(door, ".CFG");
  if (!files.Exists(configName)) MissingConfiguration(door, configName);

  std::string bytes, error;
  if (!files.ReadText(configName, kMaxFileBytes, bytes, error)) {
    UnreadableFile(door, configName, configName, error, "", platform::RunFailure::kConfiguration);
  }
  {
    FieldReader config(bytes);
    s.DropFilePath = config.ReadField();
    // Lines 2 to 4 belong to the format, the door takes nothing from them.
    for (int line = 2; line <= 4; ++line) config.ReadField();
  }

  DropFileLocation drop;
  drop.shortName = "DORINFO" + s.NodeNumber + ".DEF";
  drop.name = s.DropFilePath + "\\" + drop.shortName;
  drop.hint = "Line 1 of " + configName + " is the path to DORINFOx.DEF.  NO BACKSLASH!";
  // Some BBS packages name the drop file of node 10 and above in hex
  // (DORINFOA.DEF); take that one when the decimal name is not there.
  const std::string hexShort = "DORINFO" + HexNode(s.NodeNumber) + ".DEF";
  if (hexShort != drop.shortName && !files.Exists(drop.name) &&
      files.Exists(s.DropFilePath + "\\" + hexShort)) {
    drop.shortName = hexShort;
    drop.name = s.DropFilePath + "\\" + hexShort;
  }
  return drop;
}

}  // namespace

void ReadConfigAndDropFile(Door& door) {
  Session& s = door.session;
  platform::Files& files = door.machine.files;

  // A chat door with no sysop's side has nobody to chat with: rather than
  // leave the caller typing into nothing until the idle limit, the door ends
  // at once, so the caller is back at the BBS, and the log says why.
  const std::string noSysop = door.machine.process.LocalSideProblem();
  if (!noSysop.empty()) {
    door.machine.process.CouldNotRun(platform::RunFailure::kNoSysopSide,
                                     "no sysop's screen for node " + s.NodeNumber + ": " + noSysop);
    WriteLog(door, "No sysop screen: " + noSysop);
    ExitDoor(door);
  }

  const std::string named = door.machine.process.DropFile();
  const DropFileLocation location =
      named.empty() ? NamedByConfiguration(door) : NamedOnCommandLine(s, named);
  const std::string& dropName = location.name;
  const std::string& dropShort = location.shortName;

  std::string bytes, error;
  if (!files.ReadText(dropName, kMaxFileBytes, bytes, error)) {
    UnreadableFile(door, dropName, dropShort, error, location.hint,
                   platform::RunFailure::kDropFile);
  }
  FieldReader drop(bytes);
  const int lines = drop.LinesLeft();
  if (lines < kLinesNamingCaller && bytes.size() >= kMaxFileBytes) {
    // The read stopped at its bound inside a line: the lines are far too long.
    RefuseToStart(door,
                  {"The drop file " + dropName + " is too large!",
                   "Its first " + FormatNumber(static_cast<long>(kMaxFileBytes)) + " bytes hold " +
                       FormatNumber(lines) + " lines; the caller's name is on lines 7 and 8."},
                  FitLog("Drop file " + dropShort + " too large!", "Drop file too large!"),
                  platform::RunFailure::kDropFile,
                  "the drop file " + dropName + " is too large: its lines are far too long");
  }
  if (lines < kLinesNamingCaller) {
    const std::string count = FormatNumber(lines);
    RefuseToStart(door,
                  {"The drop file " + dropName + " is too short!",
                   "It has " + count + " lines of " + FormatNumber(kDropFileLines) +
                       "; the caller's name is on lines 7 and 8."},
                  FitLog("Drop file " + dropShort + " too short: " + count + " lines!",
                         "Drop file too short: " + count + " lines!"),
                  platform::RunFailure::kDropFile,
                  "the drop file " + dropName + " is too short: " + count + " lines of " +
                      FormatNumber(kDropFileLines));
  }

  // Lines past the end of a short file read as empty, so their numbers are 0.
  s.BbsName = drop.ReadField();
  s.SysopFirstName = drop.ReadField();
  s.SysopLastName = drop.ReadField();
  s.SysopName = s.SysopFirstName + " " + s.SysopLastName;
  s.ComPortText = drop.ReadField();
  const std::string speedLine = drop.ReadLine();
  drop.ReadField();  // line 6 is not used
  s.UserFirstName = drop.ReadField();
  s.UserLastName = drop.ReadField();
  s.UserName = s.UserFirstName + " " + s.UserLastName;
  s.UserCity = RemoveTrailingBlanks(drop.ReadLine());
  s.Graphics = ReadInt16(drop.ReadField());
  s.SecurityText = drop.ReadField();
  s.SecurityLevel = ReadInt16(s.SecurityText);
  s.MinutesLeft = ToReal(ReadNumber(drop.ReadField()));
  s.FossilFlag = ReadInt16(drop.ReadField());

  s.ComPort = s.ComPortText.empty() ? 0 : ReadInt16(s.ComPortText.substr(s.ComPortText.size() - 1));

  // A speed line without a comma is all speed; empty LineParams then means N,8,1.
  const std::size_t comma = speedLine.find(',');
  s.BaudRate = ToReal(ReadNumber(speedLine.substr(0, comma)));
  s.LineParams = comma == std::string::npos ? "" : speedLine.substr(comma + 1);

  if (s.ComPort > 0) {
    s.RemoteOn = 1;
    s.Online = 1;
  } else {
    s.LocalMode = 1;
    if (door.variant.localModeForcesGraphics) s.Graphics = 1;
  }
  // The FOSSIL numbers its ports from 0; the door's own driver keeps COM n.
  if (s.FossilFlag == -1 && s.Online != 0) --s.ComPort;

  WriteLog(door, s.ProgramName + " " + s.ProgramVersion + " Firing up!");
  std::string time, date;
  door.machine.clock.TimeAndDate(time, date);
  WriteLog(door, "User on-line -> " + s.UserName + " @ " + time + " on " + date);
}

}  // namespace door
