// DOOR.SYS, DOOR32.SYS, CHAIN.TXT, SFDOORS.DAT and CALLINFO.BBS: bytes in,
// one DropInfo out. Every line is read whole (these formats have no comma
// fields); blanks around a value are not part of it.
#include "door/session/drop_formats.h"

#include <vector>

#include "door/numbers.h"
#include "door/session/fields.h"
#include "platform/ascii.h"
#include "platform/platform.h"
#include "platform/rounding.h"

namespace door {
namespace {

constexpr DropFormat kFormats[] = {
    {DropFileKind::kDorinfo, "DORINFOx.DEF", "13", "lines 7 and 8"},
    {DropFileKind::kDoor32Sys, "DOOR32.SYS", "11", "line 6"},
    {DropFileKind::kDoorSys, "DOOR.SYS", "31 or 52", "line 10"},
    {DropFileKind::kChainTxt, "CHAIN.TXT", "30", "lines 2 and 3"},
    {DropFileKind::kSfdoorsDat, "SFDOORS.DAT", "32", "line 2"},
    {DropFileKind::kCallinfoBbs, "CALLINFO.BBS", "31", "line 1"},
};

// In a text file at most one byte in this many is a NUL or another control
// byte no text has (a stray one in a name); random bytes have one in twelve.
constexpr std::size_t kTextToStrange = 32;

std::string Trim(const std::string& text) {
  const std::size_t start = text.find_first_not_of(" \t");
  if (start == std::string::npos) return "";
  return text.substr(start, text.find_last_not_of(" \t") - start + 1);
}

// The file's lines, numbered from 1, each without its blanks around it and
// without control bytes (the names and the city show on both screens); a
// line past the end is empty.
class Lines {
 public:
  explicit Lines(const std::string& bytes) {
    FieldReader reader(bytes);
    while (!reader.AtEnd()) lines_.push_back(Trim(WithoutControls(reader.ReadLine())));
  }
  int Count() const { return static_cast<int>(lines_.size()); }
  const std::string& operator[](int n) const {
    static const std::string kNone;
    return n >= 1 && n <= Count() ? lines_[static_cast<std::size_t>(n - 1)] : kNone;
  }
  // An empty line n, the lines from n on one further down: the file as it
  // is meant, from a writer that leaves line n out.
  void Insert(int n) {
    if (n >= 1 && n <= Count()) lines_.insert(lines_.begin() + (n - 1), "");
  }

 private:
  std::vector<std::string> lines_;
};

bool AllDigits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// The first word and the rest, as DORINFOx.DEF has a name in two lines.
void SplitName(const std::string& whole, std::string& first, std::string& last) {
  const std::size_t blank = whole.find(' ');
  first = whole.substr(0, blank);
  last = blank == std::string::npos ? "" : Trim(whole.substr(blank + 1));
}

// The start of every reader: the lines, or why there are too few of them.
DropRead Begin(const Lines& lines, int needed, bool cutAtBound) {
  DropRead read;
  read.lines = lines.Count();
  if (read.lines < needed) {
    read.problem = cutAtBound ? DropProblem::kTooLarge : DropProblem::kTooShort;
  }
  return read;
}

DropRead NotThisFormat(DropRead read, const std::string& detail) {
  read.problem = DropProblem::kNotThisFormat;
  read.detail = detail;
  return read;
}

// A line quoted to the sysop: short, and with nothing that could drive a
// terminal.
std::string Quoted(const std::string& line) {
  constexpr std::size_t kShown = 24;
  std::string shown = line.substr(0, kShown);
  for (char& ch : shown) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte < 0x20 || byte >= 0x7F) ch = '?';
  }
  return "\"" + shown + (line.size() > kShown ? "...\"" : "\"");
}

// CHAIN.TXT and SFDOORS.DAT start with the caller's user number.
DropRead BeginNumbered(const Lines& lines, int needed, bool cutAtBound) {
  DropRead read = Begin(lines, needed, cutAtBound);
  if (read.problem == DropProblem::kNone && !AllDigits(lines[1])) {
    return NotThisFormat(read, "line 1 is " + Quoted(lines[1]) + ", not a user number");
  }
  return read;
}

void SetUser(DropInfo& info, const std::string& name, const std::string& alias) {
  SplitName(name.empty() ? alias : name, info.userFirstName, info.userLastName);
}

void SetSysop(DropInfo& info, const std::string& name) {
  SplitName(name, info.sysopFirstName, info.sysopLastName);
  info.gaps.sysopName = name.empty();
}

void SetLevel(DropInfo& info, const std::string& level) {
  info.securityText = level;
  info.securityLevel = ReadInt16(level);
}

// Every format but DORINFOx.DEF leaves the line's settings to the BBS that
// opened it: the door drives it as it finds it, as through a FOSSIL.
void SetPort(DropLine& line, bool remote, long com, float speed) {
  line.com = static_cast<std::int16_t>(remote && com >= 1 && com <= 9 ? com : 0);
  line.portText = "COM" + FormatNumber(line.com);
  line.speed = speed;
  line.fossil = -1;
}

// The COM port's number in "COM1:", "COM1" or "1".
long PortNumber(const std::string& text) {
  std::string digits = platform::AsciiUpper(text);
  if (digits.rfind("COM", 0) == 0) digits.erase(0, 3);
  if (!digits.empty() && digits.back() == ':') digits.pop_back();
  return AllDigits(digits) ? static_cast<long>(ReadNumber(digits)) : 0;
}

// A descriptor is a whole number; anything else (-1, "7x", a fraction,
// more digits than any descriptor has) names none: -1.
long DescriptorNumber(const std::string& text) {
  if (!AllDigits(text) || text.size() > 9) return -1;
  return static_cast<long>(ReadNumber(text));
}

}  // namespace

const DropFormat& FormatOf(DropFileKind kind) {
  for (const DropFormat& format : kFormats) {
    if (format.kind == kind) return format;
  }
  return kFormats[0];
}

DropFileKind DropFileKindOf(const std::string& path) {
  const std::size_t cut = path.find_last_of("\\/:");
  const std::string name =
      platform::AsciiUpper(cut == std::string::npos ? path : path.substr(cut + 1));
  for (const DropFormat& format : kFormats) {
    if (format.kind != DropFileKind::kDorinfo && name == format.name) return format.kind;
  }
  return DropFileKind::kDorinfo;
}

bool HoldsBinary(const std::string& bytes) {
  const std::size_t end = platform::TextEnd(bytes);
  std::size_t strange = 0;
  for (std::size_t at = 0; at < end; ++at) {
    const auto byte = static_cast<unsigned char>(bytes[at]);
    // A name may hold a bell, a backspace or an escape sequence.
    if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\v' && byte != '\f' &&
        byte != '\r' && byte != '\a' && byte != '\b' && byte != 0x1B) {
      ++strange;
    }
  }
  return strange * kTextToStrange > end;
}

// GAP's DOOR.SYS: 52 lines, or the first 31 of them. Line 1 the port
// ("COM1:", COM0: local), 2 the speed, 5 the port's locked speed, 10 the
// caller's name, 11 the city, 15 the level, 19 the minutes left, 20 GR for
// ANSI, 35 the sysop's name, 36 the caller's alias. No board name.
DropRead ReadDoorSys(const std::string& bytes, bool cutAtBound) {
  Lines lines(bytes);
  // One package leaves line 5 out: a screen toggle (Y or N) where the
  // locked speed belongs moves every later line up by one.
  const std::string fifth = platform::AsciiUpper(lines[5]);
  if (fifth == "Y" || fifth == "N") lines.Insert(5);
  DropRead read = Begin(lines, 20, cutAtBound);
  if (read.problem != DropProblem::kNone) return read;
  if (platform::AsciiUpper(lines[1]).rfind("COM", 0) != 0) {
    return NotThisFormat(read, "line 1 is " + Quoted(lines[1]) + ", not a port such as COM1:");
  }
  DropInfo& info = read.info;
  const long com = PortNumber(lines[1]);
  const float locked = ReadReal(lines[5]);
  SetPort(info.line, com > 0, com, locked > 0 ? locked : ReadReal(lines[2]));
  SetUser(info, lines[10], lines[36]);
  info.userCity = lines[11];
  info.gaps.userCity = info.userCity.empty();
  SetLevel(info, lines[15]);
  info.minutesLeft = ReadReal(lines[19]);
  info.graphics = platform::AsciiUpper(lines[20]) == "GR" ? 1 : 0;
  SetSysop(info, lines[35]);
  info.gaps.bbsName = true;
  return read;
}

// DOOR32.SYS: line 1 the comm type (0 local, 1 serial, 2 telnet), 2 the
// handle the BBS left open, 3 the speed, 4 the BBS software, 6 the caller's
// real name, 7 the alias, 8 the level, 9 the minutes left, 10 the emulation
// (0 ASCII, else ANSI or more), 11 the node. No sysop, no city.
DropRead ReadDoor32Sys(const std::string& bytes, bool cutAtBound) {
  const Lines lines(bytes);
  DropRead read = Begin(lines, 10, cutAtBound);
  if (read.problem != DropProblem::kNone) return read;
  const std::string& comm = lines[1];
  if (comm != "0" && comm != "1" && comm != "2") {
    return NotThisFormat(read, "line 1 is " + Quoted(comm) + ", not the comm type 0, 1 or 2");
  }
  DropInfo& info = read.info;
  SetPort(info.line, comm != "0", 1, ReadReal(lines[3]));
  if (comm != "0") {
    info.line.handed = comm == "1" ? HandedLine::kSerial : HandedLine::kSocket;
    info.line.descriptor = DescriptorNumber(lines[2]);
    info.line.software = lines[4];
  }
  info.bbsName = lines[4];
  info.gaps.bbsName = true;
  SetUser(info, lines[6], lines[7]);
  SetLevel(info, lines[8]);
  info.minutesLeft = ReadReal(lines[9]);
  info.graphics = ReadInt16(lines[10]) != 0 ? 1 : 0;
  SetSysop(info, "");
  info.gaps.userCity = true;
  return read;
}

// WWIV's CHAIN.TXT: line 1 the user number, 2 the alias, 3 the real name,
// 11 the level, 14 ANSI (1/0), 15 remote (1/0), 16 the seconds left, 20 the
// speed ("KB" at the console), 21 the COM port, 22 the board, 23 the sysop.
// No city.
DropRead ReadChainTxt(const std::string& bytes, bool cutAtBound) {
  const Lines lines(bytes);
  DropRead read = BeginNumbered(lines, 23, cutAtBound);
  if (read.problem != DropProblem::kNone) return read;
  DropInfo& info = read.info;
  SetPort(info.line, ReadNumber(lines[15]) != 0, PortNumber(lines[21]), ReadReal(lines[20]));
  SetUser(info, lines[3], lines[2]);
  SetLevel(info, lines[11]);
  info.graphics = ReadInt16(lines[14]) != 0 ? 1 : 0;
  // A float's whole part is a float again.
  info.minutesLeft = static_cast<float>(platform::RoundDown(ReadReal(lines[16]) / 60));
  info.bbsName = lines[22];
  info.gaps.bbsName = info.bbsName.empty();
  SetSysop(info, lines[23]);
  info.gaps.userCity = true;
  return read;
}

// SpitFire's SFDOORS.DAT: line 1 the user number, 2 the caller's name, 4 the
// first name, 5 the speed (0 at the console), 6 the COM port, 7 the minutes
// left, 10 ANSI (TRUE/FALSE), 11 the level, 32 the city. No board, no sysop.
DropRead ReadSfdoorsDat(const std::string& bytes, bool cutAtBound) {
  const Lines lines(bytes);
  DropRead read = BeginNumbered(lines, 11, cutAtBound);
  if (read.problem != DropProblem::kNone) return read;
  DropInfo& info = read.info;
  const float speed = ReadReal(lines[5]);
  SetPort(info.line, speed > 0, PortNumber(lines[6]), speed);
  SetUser(info, lines[2], lines[4]);
  info.minutesLeft = ReadReal(lines[7]);
  info.graphics = platform::AsciiUpper(lines[10]) == "TRUE" ? 1 : 0;
  SetLevel(info, lines[11]);
  info.userCity = lines[32];
  info.gaps.userCity = info.userCity.empty();
  info.gaps.bbsName = true;
  SetSysop(info, "");
  return read;
}

// Wildcat's CALLINFO.BBS: line 1 the caller's name, 3 the city, 4 the level,
// 5 the minutes left, 6 COLOR or MONO, 28 LOCAL or REMOTE, 29 the COM port,
// 31 the speed. No board, no sysop.
DropRead ReadCallinfoBbs(const std::string& bytes, bool cutAtBound) {
  const Lines lines(bytes);
  DropRead read = Begin(lines, 31, cutAtBound);
  if (read.problem != DropProblem::kNone) return read;
  const std::string where = platform::AsciiUpper(lines[28]);
  if (where != "LOCAL" && where != "REMOTE") {
    return NotThisFormat(read, "line 28 is " + Quoted(lines[28]) + ", not LOCAL or REMOTE");
  }
  DropInfo& info = read.info;
  SetPort(info.line, where == "REMOTE", PortNumber(lines[29]), ReadReal(lines[31]));
  SetUser(info, lines[1], "");
  info.userCity = lines[3];
  info.gaps.userCity = info.userCity.empty();
  SetLevel(info, lines[4]);
  info.minutesLeft = ReadReal(lines[5]);
  info.graphics = platform::AsciiUpper(lines[6]) == "COLOR" ? 1 : 0;
  info.gaps.bbsName = true;
  SetSysop(info, "");
  return read;
}

DropRead ReadDropFileOf(DropFileKind kind, const std::string& bytes, bool cutAtBound) {
  if (HoldsBinary(bytes)) {
    DropRead read;
    read.problem = DropProblem::kNotText;
    return read;
  }
  switch (kind) {
    case DropFileKind::kDorinfo:
      return ReadDorinfo(bytes, cutAtBound);
    case DropFileKind::kDoor32Sys:
      return ReadDoor32Sys(bytes, cutAtBound);
    case DropFileKind::kDoorSys:
      return ReadDoorSys(bytes, cutAtBound);
    case DropFileKind::kChainTxt:
      return ReadChainTxt(bytes, cutAtBound);
    case DropFileKind::kSfdoorsDat:
      return ReadSfdoorsDat(bytes, cutAtBound);
    case DropFileKind::kCallinfoBbs:
      return ReadCallinfoBbs(bytes, cutAtBound);
  }
  return ReadDorinfo(bytes, cutAtBound);
}

void FillGaps(DropInfo& info, const platform::DropStandIns& given) {
  const auto fill = [](bool gap, std::string& value, const std::string& option,
                       const char* fallback) {
    if (!gap) return;
    if (!option.empty()) {
      value = option;
    } else if (value.empty()) {
      value = fallback;
    }
  };
  fill(info.gaps.bbsName, info.bbsName, given.bbsName, "BBS");
  fill(info.gaps.userCity, info.userCity, given.userCity, "unknown");
  if (info.gaps.sysopName) {
    SplitName(given.sysopName.empty() ? "Sysop" : given.sysopName, info.sysopFirstName,
              info.sysopLastName);
  }
}

}  // namespace door
