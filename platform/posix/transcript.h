// The chat transcript of --transcript FILE: UTF-8 text lines appended to a
// private file (mode 0600), one write per line, so a crash or a kill loses
// at most the line still being typed, and a line the disk could not take
// whole is taken back. A chat's lines stop at a bound (--transcript-limit),
// so a caller who types without end cannot fill the disk. A link in its
// place is followed only when this user or root owns it.
#pragma once

#include <string>

#include "platform/platform.h"

namespace posix {

class Transcript : public platform::ChatRecord {
 public:
  static constexpr long long kDefaultLimitBytes = 1024 * 1024;

  // "" keeps no transcript. `limitBytes`: what one chat's lines may take of
  // the file (0: no bound); the chat's first and last lines and the notice
  // that it stopped come on top.
  explicit Transcript(std::string path, long long limitBytes = kDefaultLimitBytes)
      : path_(std::move(path)), limit_(limitBytes) {}
  ~Transcript() override;
  Transcript(const Transcript&) = delete;
  Transcript& operator=(const Transcript&) = delete;

  // "12-23-2026 16:20:01 chat on node 1: caller GUEST CALLER, sysop JANE SYSOP"
  bool ChatStarted(const std::string& date, const std::string& time, const std::string& node,
                   const std::string& caller, const std::string& sysop,
                   std::string& error) override;
  // "16:20:05 JANE SYSOP: hello". Past the bound one line says the
  // transcript stopped (and the call is false, once, so the sysop hears of
  // it); later lines are not kept.
  bool ChatLine(const std::string& time, const std::string& name, const std::string& text,
                std::string& error) override;
  // "16:21:00 chat ended: the sysop pressed Esc"
  bool ChatEnded(const std::string& time, const std::string& how, std::string& error) override;

 private:
  bool Append(const std::string& cp437Line, std::string& error);

  std::string path_;
  long long limit_;
  long long chatBytes_ = 0;  // this chat's lines so far
  bool stopped_ = false;     // this chat reached the bound
  int fd_ = -1;
};

// Code page 437 text as UTF-8, every byte shown as a DOS screen shows it, so
// no control byte is ever written raw.
std::string Cp437AsUtf8(const std::string& text);

}  // namespace posix
