// The drop file's readers: bytes in, one DropInfo out.
#include "door/session/drop_file.h"

#include "door/numbers.h"
#include "door/session/fields.h"
#include "platform/ascii.h"

namespace door {
namespace {

std::string RemoveTrailingBlanks(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace

DropRead ReadDorinfo(const std::string& bytes, bool cutAtBound) {
  DropRead read;
  FieldReader drop(bytes);
  read.lines = drop.LinesLeft();
  if (read.lines < kDorinfoNamingLines) {
    read.problem = cutAtBound ? DropProblem::kTooLarge : DropProblem::kTooShort;
    return read;
  }
  DropInfo& info = read.info;
  DropLine& line = info.line;
  // The texts both screens show (the title, the window labels, the status
  // line and the caller panel) keep no control bytes.
  info.bbsName = WithoutControls(drop.ReadField());
  info.sysopFirstName = WithoutControls(drop.ReadField());
  info.sysopLastName = WithoutControls(drop.ReadField());
  line.portText = drop.ReadField();
  const std::string speedLine = drop.ReadLine();
  drop.ReadField();  // line 6 is not used
  info.userFirstName = WithoutControls(drop.ReadField());
  info.userLastName = WithoutControls(drop.ReadField());
  info.userCity = RemoveTrailingBlanks(WithoutControls(drop.ReadLine()));
  info.graphics = ReadInt16(drop.ReadField());
  info.securityText = WithoutControls(drop.ReadField());
  info.securityLevel = ReadInt16(info.securityText);
  info.minutesLeft = ReadReal(drop.ReadField());
  line.fossil = ReadInt16(drop.ReadField());

  // The port's number is its name's last character: "COM1 " is no port.
  line.com = line.portText.empty() ? 0 : ReadInt16(line.portText.substr(line.portText.size() - 1));
  // A speed line without a comma is all speed.
  const std::size_t comma = speedLine.find(',');
  line.speed = ReadReal(speedLine.substr(0, comma));
  line.params = comma == std::string::npos ? "" : speedLine.substr(comma + 1);
  return read;
}

void NameBoundCom(DropLine& line, int boundCom) {
  if (boundCom < 1 || boundCom > 4 || platform::AsciiUpper(line.portText) != "COM0") return;
  line.portText[3] = static_cast<char>('0' + boundCom);
  line.com = static_cast<std::int16_t>(boundCom);
}

}  // namespace door
