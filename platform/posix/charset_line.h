// The caller's terminal encoding on a line of the real machine: what the
// door sends and what the caller types are code page 437 inside the door,
// and UTF-8 on the wire when the caller's terminal reads UTF-8.
#pragma once

#include <memory>
#include <string>

#include "platform/posix/line_filter.h"
#include "platform/posix/utf8_translation.h"

namespace posix {

// What the caller's terminal reads, shared by the lines and the machine,
// which hears the probe's outcome from the door.
struct CallerEncoding {
  bool utf8 = false;
  // While code page 437 is served, a caller's well-formed UTF-8 typing is
  // still read as UTF-8 (--charset auto): behind a BBS that converts the
  // door's output for a UTF-8 caller but passes the keys unconverted, both
  // kinds of caller's typing arrive right.
  bool utf8TypingToo = false;
};

class CharsetLine : public LineFilter {
 public:
  CharsetLine(std::unique_ptr<platform::Line> inner,
              std::shared_ptr<const CallerEncoding> encoding);

  // Takes the door's bytes whose UTF-8 form went out; the rest of a character
  // that went out in part is kept here and goes first next time.
  std::size_t Send(std::string_view bytes) override;
  void Receive(std::string& into) override;
  void SetOutputs(bool dtr, bool rts) override;
  bool HoldsOutput() const override { return !pending_.empty() || LineFilter::HoldsOutput(); }
  void SendHeld() override;

 private:
  // Both translators start afresh when the encoding changes (after a probe).
  void FollowEncoding();

  std::shared_ptr<const CallerEncoding> encoding_;
  bool utf8_ = false;  // the encoding the translators are in
  Cp437ToUtf8 out_;
  Utf8ToCp437 in_;
  std::string pending_;  // the tail of a character the inner line did not take
  std::string wire_;     // scratch: the translation of what Send was given, at its start
};

}  // namespace posix
