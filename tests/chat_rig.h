// A door ready for the chat on the simulated machine: a caller on COM1 with a
// terminal of a chosen size, the drop file's names filled in, and helpers to
// run a scripted chat and look at both screens.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "door/chat/chat_loop.h"
#include "door/chat/chat_screen.h"
#include "door/door.h"
#include "platform/sim/machine.h"
#include "tests/door_rig.h"

namespace door_test {

// The one door rig, for the chat: a caller whose terminal has a chosen size.
struct ChatRig : DoorRig {
  // A door of program A (or B) on an open line; FOSSIL by default.
  door::Door& Open(Drive setup = Drive::Fossil, bool programB = false, int rows = 24, int cols = 80,
                   bool answers = true) {
    if (setup != Drive::Local) {
      sim::CallerOptions options;
      options.rows = rows;
      options.cols = cols;
      options.answersCursorQuery = answers;
      machine.AttachCaller(options);
    }
    door::Door& d = OpenDoor(setup, 1, programB);
    door::Session& s = d.session;
    s.BbsName = "ORBIT BBS";  // 9 characters: the title starts in column 24
    s.SysopFirstName = "JANE";
    s.SysopLastName = "SYSOP";
    s.SysopName = "JANE SYSOP";
    s.UserCity = "SPRINGFIELD, IL";
    s.SecurityLevel = 10;
    return d;
  }

  // Sets the chat up and runs its loop until the script's sysop Esc, leaving
  // both screens as the chat showed them.
  void Chat(door::Door& d) {
    Run([&] {
      door::BeginChat(d);
      door::ChatLoop(d);
    });
  }

  // The chat's cells: a key's character and look on one screen.
  static void ExpectCell(const sim::Screen& screen, int row, int col, char ch, int fg, bool bold) {
    const sim::Cell cell = screen.At(row, col);
    EXPECT_EQ(cell.ch, static_cast<std::uint8_t>(ch)) << "at " << row << "," << col << "\n"
                                                      << screen.Dump();
    EXPECT_EQ(cell.fg, fg) << "at " << row << "," << col;
    EXPECT_EQ(cell.bold, bold) << "at " << row << "," << col;
  }

  // The title rule and the split rule stand where the chat drew them, on
  // both screens (an 80 x 24 caller).
  bool FramesInPlace() {
    for (sim::Screen* s : {&Caller(), &Local()}) {
      if (s->At(1, 1).ch != 0xCD || s->At(13, 1).ch != 0xCD || s->At(13, 80).ch != 0xCD)
        return false;
    }
    return true;
  }

  sim::Screen& Caller() { return machine.CallerScreen(); }
  sim::Screen& Local() { return machine.LocalScreen(); }
};

}  // namespace door_test
