// The terminal's alternate screen, as full-screen programs use it: entered
// while the door's screen is shown, left so the shell's screen comes back.
#pragma once

#include <string>

namespace posix {

struct AlternateScreen {
  std::string enter;  // "" when the terminal has none
  std::string leave;
};

// From terminfo for the terminal type `term` (smcup, rmcup); empty when the
// type is unknown or has no alternate screen.
AlternateScreen AlternateScreenFor(const std::string& term);

}  // namespace posix
