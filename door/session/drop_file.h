// What a BBS drop file tells the door, as one value: who is on line, and on
// which line at what speed. Each format is a pure reader from the file's
// bytes to this value; a file the door cannot use is a result, not an exit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace door {

// The line a DOOR32.SYS hands over: a descriptor the BBS left open.
enum class HandedLine { kNone, kSerial, kSocket };

// The caller's line as the drop file names it.
struct DropLine {
  std::string portText;     // the port's name as written ("COM1", "COM0")
  std::int16_t com = 0;     // COM n; 0 is a local logon (no line)
  float speed = 0;          // bits per second; 0 opens no line
  std::string params;       // "N,8,1" as written; "" is the usual framing
  std::int16_t fossil = 0;  // the driver choice: -1 the FOSSIL, else the door's own
  HandedLine handed = HandedLine::kNone;
  long descriptor = -1;  // the handed line's descriptor, as written
  std::string software;  // the BBS software that hands it over, as named
};

// Fields a format does not carry (or leaves blank); the sysop's options fill
// them. DOOR32.SYS's line 4 names the BBS software: it stands for the board's
// name only when no option names the board.
struct DropGaps {
  bool bbsName = false;
  bool sysopName = false;
  bool userCity = false;
};

struct DropInfo {
  std::string bbsName;
  std::string sysopFirstName;
  std::string sysopLastName;
  std::string userFirstName;
  std::string userLastName;
  std::string userCity;
  std::int16_t graphics = 0;
  std::string securityText;  // the level as written, for the screen
  std::int16_t securityLevel = 0;
  float minutesLeft = 0;
  DropLine line;
  DropGaps gaps;
};

// Why a drop file cannot be used.
enum class DropProblem {
  kNone,
  kTooShort,       // it stops before the lines that name the caller
  kTooLarge,       // the read stopped at its bound before them: lines far too long
  kNotText,        // it holds bytes no text file has
  kNotThisFormat,  // a line that says what the file is does not say it
};

struct DropRead {
  DropInfo info;
  DropProblem problem = DropProblem::kNone;
  int lines = 0;       // whole lines the file holds (for the refusal's text)
  std::string detail;  // kNotThisFormat: what the telling line holds instead
};

// Lines of DORINFOx.DEF: the caller is named on lines 7 and 8.
constexpr int kDorinfoLines = 13;
constexpr int kDorinfoNamingLines = 8;

// DORINFOx.DEF. `cutAtBound`: the bytes are the first part of a longer file.
// Lines past the end of a short file read as empty, so their numbers are 0.
DropRead ReadDorinfo(const std::string& bytes, bool cutAtBound);

// Some BBS packages write COM0 for a caller who reached them over the
// network; when the machine says the caller's line is bound to a COM port,
// the caller is there. Any other port name stays as it is.
void NameBoundCom(DropLine& line, int boundCom);

}  // namespace door
