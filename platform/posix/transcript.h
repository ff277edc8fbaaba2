// The chat transcript of --transcript FILE: UTF-8 text lines appended to a
// private file (mode 0600), one write per line, so a crash or a kill loses
// at most the line still being typed. A link in its place is followed only
// when this user or root owns it.
#pragma once

#include <string>

#include "platform/platform.h"

namespace posix {

class Transcript : public platform::ChatRecord {
 public:
  // "" keeps no transcript.
  explicit Transcript(std::string path) : path_(std::move(path)) {}
  ~Transcript() override;
  Transcript(const Transcript&) = delete;
  Transcript& operator=(const Transcript&) = delete;

  // "12-23-2026 16:20:01 chat on node 1: caller GUEST CALLER, sysop JANE SYSOP"
  bool ChatStarted(const std::string& date, const std::string& time, const std::string& node,
                   const std::string& caller, const std::string& sysop,
                   std::string& error) override;
  // "16:20:05 JANE SYSOP: hello"
  bool ChatLine(const std::string& time, const std::string& name, const std::string& text,
                std::string& error) override;
  // "16:21:00 chat ended: the sysop pressed Esc"
  bool ChatEnded(const std::string& time, const std::string& how, std::string& error) override;

 private:
  bool Append(const std::string& cp437Line, std::string& error);

  std::string path_;
  int fd_ = -1;
};

// Code page 437 text as UTF-8, every byte shown as a DOS screen shows it, so
// no control byte is ever written raw.
std::string Cp437AsUtf8(const std::string& text);

}  // namespace posix
