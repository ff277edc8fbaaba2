// The node's configuration file and the BBS drop file: who is on line, on
// which port, at what speed. Fills the Session record once at start-up.
#include "door/session/config.h"

#include <variant>
#include <vector>

#include "door/comm/output.h"
#include "door/ending.h"
#include "door/numbers.h"
#include "door/session/drop_file.h"
#include "door/session/drop_formats.h"
#include "door/session/fields.h"
#include "door/session/log.h"
#include "platform/ascii.h"

namespace door {
namespace {

// Both files are short text files; anything past this is not ours to read.
constexpr std::size_t kMaxFileBytes = 64 * 1024;

// Why the door cannot start, as the sysop and the log are told: the help
// text on the local screen only (the port is not set up yet), the log's
// record, and for whoever started the door the failure and its reason.
struct Refusal {
  std::vector<std::string> lines;
  std::string logText;
  platform::RunFailure why;
  std::string reason;
};

// Shown on a cleared screen for five seconds, then logged, where the run ends.
[[noreturn]] void RefuseToStart(const Refusal& refusal) {
  std::string shown;
  for (const std::string& line : refusal.lines) shown += line + "\r\n";
  Ending ending = Ending::CannotGoOn(refusal.why, refusal.reason, refusal.logText, shown);
  ending.clearFirst = true;
  ending.showSeconds = 5;
  throw ending;
}

// The detailed log text when it fits a record, else the short one.
std::string FitLog(const std::string& detailed, const std::string& brief) {
  return detailed.size() <= kLogTextWidth ? detailed : brief;
}

// A reason without its closing remark in parentheses (a hint or the
// system's own words), so that what is wrong still fits a log record.
std::string WithoutAside(const std::string& reason) {
  const std::size_t open = reason.find(" (");
  return open == std::string::npos || reason.back() != ')' ? reason : reason.substr(0, open);
}

Refusal MissingConfiguration(const std::string& name) {
  return {{"I Cannot find " + name + "!", "I MUST Have that File!",
           "If you Haven't created it, Here's the format", name + " is the file name",
           "Line 1: f:\\rbbs             Path to DORINFOx.DEF.  NO BACKSLASH!",
           "Line 2: f:\\bulletin\\Bull1.  Path to ASCII Bulletin",
           "Line 3: f:\\bulletin\\Bull1c. Path to ANSI Bulletin",
           "Line 4: ATE1V1Q0X7&C1&D3    INIT String for modem.  To Respond 'OK'",
           "IMPORTANT: Modem Init string must ALSO Enable CONNECT Message!"},
          "Didn't find " + name + " file!",
          platform::RunFailure::kConfiguration,
          "cannot find the node's configuration " + name};
}

Refusal UnreadableFile(const std::string& name, const std::string& shortName,
                       const std::string& reason, const std::string& hint,
                       platform::RunFailure why) {
  std::vector<std::string> lines = {"I Cannot read " + name + "!", "Reason: " + reason};
  if (!hint.empty()) lines.push_back(hint);
  return {lines, FitLog("Can't read " + shortName + ": " + reason, "Can't read " + shortName + "!"),
          why, "cannot read " + name + ": " + reason};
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
  DropFileKind kind = DropFileKind::kDorinfo;
};

// The path the command line names: the BBS wrote the file and said where, so
// the configuration file has nothing to add and is not read.
DropFileLocation NamedOnCommandLine(Session& s, const std::string& path) {
  const std::size_t cut = path.find_last_of("\\/");
  s.DropFilePath = cut == std::string::npos ? "" : path.substr(0, cut);
  return {path, cut == std::string::npos ? path : path.substr(cut + 1),
          "Check the drop file's path on the command line (--drop-file).", DropFileKindOf(path)};
}

// Line 1 of the node's configuration file and the node's name; a refusal
// when the configuration file cannot be read.
std::variant<DropFileLocation, Refusal> NamedByConfiguration(Door& door) {
  Session& s = door.session;
  platform::Files& files = door.machine.files;

  const std::string configName = NodeFileName(door, ".CFG");
  if (!files.Exists(configName)) return MissingConfiguration(configName);

  std::string bytes, error;
  if (!files.ReadText(configName, kMaxFileBytes, bytes, error)) {
    return UnreadableFile(configName, configName, error, "", platform::RunFailure::kConfiguration);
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
  if (files.Exists(drop.name)) return drop;
  // Without a DORINFO the other formats, in their fixed order; without any,
  // the DORINFO is what the sysop is told of.
  for (const DropFileKind kind : kSearchOrder) {
    const std::string name = s.DropFilePath + "\\" + FormatOf(kind).name;
    if (files.Exists(name)) return DropFileLocation{name, FormatOf(kind).name, drop.hint, kind};
  }
  return drop;
}

// What to tell the sysop of a drop file that was read and cannot be used.
Refusal UnusableDropFile(const DropFileLocation& location, const DropRead& read) {
  const std::string& name = location.name;
  const std::string& shortName = location.shortName;
  const DropFormat& format = FormatOf(location.kind);
  const std::string count = FormatNumber(read.lines);
  const std::string naming = std::string("the caller's name is on ") + format.namingLine + ".";
  switch (read.problem) {
    case DropProblem::kTooLarge:
      return {{"The drop file " + name + " is too large!",
               "Its first " + FormatNumber(static_cast<long>(kMaxFileBytes)) + " bytes hold " +
                   count + " lines; " + naming},
              FitLog("Drop file " + shortName + " too large!", "Drop file too large!"),
              platform::RunFailure::kDropFile,
              "the drop file " + name + " is too large: its lines are far too long"};
    case DropProblem::kNotText:
      return {{"The drop file " + name + " is not a text file!",
               "It holds a NUL or another control byte that no drop file has."},
              FitLog("Drop file " + shortName + " is not text!", "Drop file is not text!"),
              platform::RunFailure::kDropFile,
              "the drop file " + name + " is not a text file"};
    case DropProblem::kNotThisFormat: {
      std::string detail = read.detail;
      if (!detail.empty()) detail[0] = platform::AsciiUpper(detail.substr(0, 1))[0];
      return {{"The drop file " + name + " is not a " + format.name + "!", detail + "."},
              FitLog("Drop file " + shortName + " is not a " + format.name + "!",
                     std::string("Drop file is not a ") + format.name + "!"),
              platform::RunFailure::kDropFile,
              "the drop file " + name + " is not a " + format.name + ": " + read.detail};
    }
    default:
      return {{"The drop file " + name + " is too short!",
               "It has " + count + " lines of " + format.lines + "; " + naming},
              FitLog("Drop file " + shortName + " too short: " + count + " lines!",
                     "Drop file too short: " + count + " lines!"),
              platform::RunFailure::kDropFile,
              "the drop file " + name + " is too short: " + count + " lines of " + format.lines};
  }
}

// Finds and reads the drop file: what it says, or why the door cannot start.
std::variant<DropInfo, Refusal> ReadDropFile(Door& door) {
  const std::string named = door.machine.process.DropFile();
  std::variant<DropFileLocation, Refusal> found;
  if (named.empty()) {
    found = NamedByConfiguration(door);
  } else {
    found = NamedOnCommandLine(door.session, named);
  }
  if (const Refusal* refused = std::get_if<Refusal>(&found)) return *refused;
  const DropFileLocation& location = std::get<DropFileLocation>(found);

  std::string bytes, error;
  if (!door.machine.files.ReadText(location.name, kMaxFileBytes, bytes, error)) {
    return UnreadableFile(location.name, location.shortName, error, location.hint,
                          platform::RunFailure::kDropFile);
  }
  DropRead read = ReadDropFileOf(location.kind, bytes, bytes.size() >= kMaxFileBytes);
  if (read.problem != DropProblem::kNone) return UnusableDropFile(location, read);
  FillGaps(read.info, door.machine.process.StandIns());
  return read.info;
}

// First and last name with one blank between; a BBS that writes the whole
// name on the first line and leaves the last empty gets no trailing blank.
std::string FullName(const std::string& first, const std::string& last) {
  if (first.empty() || last.empty()) return first + last;
  return first + " " + last;
}

// The Session record's fields from what the drop file says.
void TakeDropInfo(Door& door, const DropInfo& info) {
  Session& s = door.session;
  s.BbsName = info.bbsName;
  s.SysopFirstName = info.sysopFirstName;
  s.SysopLastName = info.sysopLastName;
  s.SysopName = FullName(s.SysopFirstName, s.SysopLastName);
  s.UserFirstName = info.userFirstName;
  s.UserLastName = info.userLastName;
  s.UserName = FullName(s.UserFirstName, s.UserLastName);
  s.UserCity = info.userCity;
  s.Graphics = info.graphics;
  s.SecurityText = info.securityText;
  s.SecurityLevel = info.securityLevel;
  s.MinutesLeft = info.minutesLeft;
  s.ComPortText = info.line.portText;
  s.ComPort = info.line.com;
  s.BaudRate = info.line.speed;
  s.LineParams = info.line.params;
  s.FossilFlag = info.line.fossil;

  if (s.ComPort > 0) {
    s.RemoteOn = 1;
    s.Online = 1;
  } else {
    s.LocalMode = 1;
    if (door.variant.localModeForcesGraphics) s.Graphics = 1;
  }
  // The FOSSIL numbers its ports from 0; the door's own driver keeps COM n.
  if (s.FossilFlag == -1 && s.Online != 0) --s.ComPort;
  ChooseMode(door);
}

// A drop file that hands the door its line (DOOR32.SYS's socket or serial
// handle) binds COM1 to it, unless the command line has said where the
// caller is. A descriptor that is not what the file says ends the run as a
// line the door cannot open.
void TakeHandedLine(Door& door, const DropLine& line) {
  if (line.handed == HandedLine::kNone || door.machine.line.BoundCom() != 0) return;
  platform::Handover handed;
  handed.com = line.com;
  handed.kind = line.handed == HandedLine::kSerial ? platform::Handover::Kind::kSerial
                                                   : platform::Handover::Kind::kSocket;
  handed.descriptor = line.descriptor;
  handed.software = line.software;
  std::string error;
  if (door.machine.line.TakeHanded(handed, error)) return;
  throw Ending::CannotGoOn(platform::RunFailure::kLine,
                           "cannot take the caller's line the drop file names: " + error,
                           FitLog("Cannot take the drop file's line: " + error,
                                  FitLog("Drop file's line: " + WithoutAside(error),
                                         "Cannot take the line the drop file names")),
                           "Cannot take the caller's line: " + error + "\r\n");
}

}  // namespace

void ReadConfigAndDropFile(Door& door) {
  Session& s = door.session;

  // A chat door with no sysop's side has nobody to chat with: rather than
  // leave the caller typing into nothing until the idle limit, the door ends
  // at once, so the caller is back at the BBS, and the log says why.
  const std::string noSysop = door.machine.screen.LocalSideProblem();
  if (!noSysop.empty()) {
    throw Ending::CannotGoOn(platform::RunFailure::kNoSysopSide,
                             "no sysop's screen for node " + s.NodeNumber + ": " + noSysop,
                             "No sysop screen: " + noSysop);
  }

  std::variant<DropInfo, Refusal> read = ReadDropFile(door);
  if (const Refusal* refused = std::get_if<Refusal>(&read)) RefuseToStart(*refused);
  DropInfo& info = std::get<DropInfo>(read);
  NameBoundCom(info.line, door.machine.line.BoundCom());
  TakeDropInfo(door, info);
  TakeHandedLine(door, info.line);

  WriteLog(door, s.ProgramName + " " + s.ProgramVersion + " Firing up!");
  std::string time, date;
  door.machine.clock.TimeAndDate(time, date);
  WriteLog(door, "User on-line -> " + s.UserName + " @ " + time + " on " + date);
}

}  // namespace door
