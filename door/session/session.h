// The Session record: everything the door knows about this run, filled at
// start-up and read by every module.
#pragma once

#include <cstdint>
#include <string>

namespace door {

// KeySource: where the key GetKey returned came from, or that it returned
// none because the sysop's command key was handled (the chat redraws).
enum class KeyFrom : std::int16_t { Nobody, Sysop, Caller, SysopCommand };

// RxStatus after a FOSSIL read-ahead found nothing.
constexpr int kNothingWaiting = -1;

struct Session {
  std::string ProgramName;
  std::string ProgramVersion;
  std::string CommandLine;
  std::string NodeNumber;
  std::string DropFilePath;

  std::string BbsName;
  std::string SysopFirstName;
  std::string SysopLastName;
  std::string SysopName;

  std::string ComPortText;
  std::int16_t ComPort = 0;
  float BaudRate = 0;
  std::string LineParams;

  std::string UserFirstName;
  std::string UserLastName;
  std::string UserName;
  std::string UserCity;

  std::int16_t Graphics = 0;
  std::int16_t SecurityLevel = 0;
  std::string SecurityText;
  float MinutesLeft = 0;
  std::int16_t FossilFlag = 0;

  std::int16_t LocalMode = 0;
  std::int16_t Online = 0;
  std::int16_t RemoteOn = 0;

  KeyFrom KeySource = KeyFrom::Nobody;
  std::string LocalKey;
  int RxStatus = 0;

  std::int16_t ScreenCols = 80;
  std::int16_t ScreenRows = 24;
  std::int16_t SplitRow = 12;

  std::string StatusColour;
};

}  // namespace door
