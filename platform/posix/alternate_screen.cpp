// The alternate screen's sequences from terminfo.
#include "platform/posix/alternate_screen.h"

#include <curses.h>
#include <term.h>

namespace posix {
namespace {

std::string Capability(const char* name) {
  const char* value = ::tigetstr(const_cast<char*>(name));
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return {};
  return value;
}

}  // namespace

AlternateScreen AlternateScreenFor(const std::string& term) {
  AlternateScreen screen;
  if (term.empty()) return screen;
  int error = 0;
  // Not bound to a descriptor: nothing is asked of the terminal itself.
  if (::setupterm(term.c_str(), -1, &error) != OK) return screen;
  screen.enter = Capability("smcup");
  screen.leave = Capability("rmcup");
  TERMINAL* loaded = cur_term;
  ::del_curterm(loaded);
  if (screen.enter.empty() || screen.leave.empty()) return AlternateScreen{};
  return screen;
}

}  // namespace posix
