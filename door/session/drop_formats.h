// The drop-file formats the door reads besides DORINFOx.DEF, each as the
// current BBS packages write it: a pure reader from the file's bytes to the
// one DropInfo value. Which format a file is, its name says.
#pragma once

#include <string>

#include "door/session/drop_file.h"
#include "platform/platform.h"

namespace door {

enum class DropFileKind { kDorinfo, kDoor32Sys, kDoorSys, kChainTxt, kSfdoorsDat, kCallinfoBbs };

// What the sysop is told of each format when a file of it is refused.
struct DropFormat {
  DropFileKind kind;
  const char* name;        // the name the packages give it ("DORINFOx.DEF" for that kind)
  const char* lines;       // how many lines it has ("13", "31 or 52")
  const char* namingLine;  // where the caller's name is ("lines 7 and 8")
};

const DropFormat& FormatOf(DropFileKind kind);

// The kind a file's name says, in any letter case, directories and a DOS
// drive letter ignored. Every other name (DORINFO1.DEF, DORINFOA.DEF, a name
// of the sysop's own) is read as DORINFOx.DEF.
DropFileKind DropFileKindOf(const std::string& path);

// Where a node's drop file is looked for without --drop-file, in this order,
// after DORINFOn.DEF (decimal, then hex): the formats that carry the caller's
// line first, then those with the most of what the door shows.
inline constexpr DropFileKind kSearchOrder[] = {DropFileKind::kDoor32Sys, DropFileKind::kDoorSys,
                                                DropFileKind::kChainTxt, DropFileKind::kSfdoorsDat,
                                                DropFileKind::kCallinfoBbs};

// The readers of the formats other than DORINFOx.DEF. `cutAtBound`: the
// bytes are the first part of a longer file.
DropRead ReadDoorSys(const std::string& bytes, bool cutAtBound);
DropRead ReadDoor32Sys(const std::string& bytes, bool cutAtBound);
DropRead ReadChainTxt(const std::string& bytes, bool cutAtBound);
DropRead ReadSfdoorsDat(const std::string& bytes, bool cutAtBound);
DropRead ReadCallinfoBbs(const std::string& bytes, bool cutAtBound);

// A drop file is text: when many of its bytes before its ^Z are NULs or
// control bytes other than tab, line and page ends, bell, backspace and ESC,
// it is something else.
bool HoldsBinary(const std::string& bytes);

// A drop file of any kind: refused as not text before its format is read.
DropRead ReadDropFileOf(DropFileKind kind, const std::string& bytes, bool cutAtBound);

// Fills the gaps a format left from what the sysop gave, or else with the
// door's own words ("BBS", "Sysop", "unknown"), so that nothing shows blank.
void FillGaps(DropInfo& info, const platform::DropStandIns& given);

}  // namespace door
