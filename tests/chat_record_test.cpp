// The chat as the machine's record gets it: its start, each line when it is
// finished (Enter, a word wrap, the chat's end), how the chat ended, and a
// record that cannot be kept.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/chat/chat_screen.h"
#include "door/chat/macros.h"
#include "tests/chat_rig.h"

namespace {

using door_test::ChatRig;
using door_test::Drive;

const std::string kEsc = "\x1b";

door::Door& OpenChat(ChatRig& r) {
  door::Door& d = r.Open(Drive::Serial);
  d.session.UserName = "GUEST CALLER";
  d.session.NodeNumber = "1";
  d.macros = door::ParseMacros("MS,MicroSoft\r\n");
  return d;
}

TEST(ChatRecord, FinishedLinesInOrderWithWrapsExpansionsAndTheOpenLinesAtTheEnd) {
  ChatRig r;
  door::Door& d = OpenChat(r);
  // An expansion too long for its row moves on with Enter: it is the next line's.
  r.machine.LocalKeys(1, std::string(67, 'x') + " ms\r");
  r.machine.CallerSends(2, "hi  there \r\r");  // an empty line is not kept
  r.machine.LocalKeys(3, "see you");           // a word wrap far from here: open at the end
  r.machine.CallerSends(4, "bye");
  r.machine.LocalKey(5, kEsc);
  r.Run([&] { door::ChatSession(d); });
  EXPECT_EQ(r.machine.ChatRecords(),
            (std::vector<std::string>{
                "start 06-21-1992 14:03:27 node 1 caller GUEST CALLER sysop JANE SYSOP",
                "line 14:03:28 JANE SYSOP: " + std::string(67, 'x'),
                "line 14:03:28 JANE SYSOP: MicroSoft",
                "line 14:03:29 GUEST CALLER: hi  there",
                "line 14:03:32 JANE SYSOP: see you",
                "line 14:03:32 GUEST CALLER: bye",
                "end 14:03:32 the sysop pressed Esc",
            }));
}

TEST(ChatRecord, AWordWrapFinishesTheRowWithoutTheWordItMoves) {
  ChatRig r;
  door::Door& d = OpenChat(r);
  r.machine.CallerSends(1, std::string(70, 'a') + " bcdefghij\r");
  r.machine.LocalKey(2, kEsc);
  r.Run([&] { door::ChatSession(d); });
  const std::vector<std::string>& records = r.machine.ChatRecords();
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[1], "line 14:03:28 GUEST CALLER: " + std::string(70, 'a'));
  EXPECT_EQ(records[2], "line 14:03:28 GUEST CALLER: bcdefghij");
}

// Each way a chat ends says so in its record.
TEST(ChatRecord, EveryEndIsRecorded) {
  struct Case {
    const char* how;
    std::function<void(sim::Machine&)> script;
  };
  const std::vector<Case> cases = {
      {"carrier lost", [](sim::Machine& m) { m.Carrier(2, false); }},
      {"stopped by the system", [](sim::Machine& m) { m.RequestStop(2); }},
      {"the sysop pressed End and hung up", [](sim::Machine& m) { m.ExtendedKey(2, 79); }},
      {"nobody typed for 180 seconds", [](sim::Machine&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    ChatRig r;
    door::Door& d = OpenChat(r);
    r.machine.CallerSends(1, "typing");
    c.script(r.machine);
    r.Run([&] { door::ChatSession(d); });
    const std::vector<std::string>& records = r.machine.ChatRecords();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1].substr(14), "GUEST CALLER: typing");
    EXPECT_EQ(records[2].substr(13), c.how);
  }
}

// A transcript that cannot be written is told to the sysop once; the chat goes on.
TEST(ChatRecord, ARecordThatCannotBeKeptIsToldOnceAndTheChatGoesOn) {
  ChatRig r;
  door::Door& d = OpenChat(r);
  r.machine.FailChatRecord("chat.txt: No space left on device");
  r.machine.LocalKeys(1, "one\rtwo\r");
  r.machine.CallerSends(2, "three\r");
  r.machine.LocalKey(3, kEsc);
  r.Run([&] { door::ChatSession(d); });
  const std::string told = "Cannot write the chat transcript: chat.txt: No space left on device";
  const std::string& local = r.machine.LocalBytes();
  ASSERT_NE(local.find(told), std::string::npos) << sim::Escaped(local);
  EXPECT_EQ(local.find(told), local.rfind(told)) << "told once";
  // On the status line's row, not in the windows; and kept in the log.
  for (int row = 1; row <= 24; ++row) {
    EXPECT_EQ(r.Local().Row(row).find("transcript"), std::string::npos) << r.Local().Dump();
  }
  EXPECT_EQ(r.Log(), std::vector<std::string>{told});
  EXPECT_EQ(r.machine.RemoteBytes().find(told), std::string::npos) << "the sysop's business";
  EXPECT_EQ(d.windows[door::CallerWindow].LineBuffer[1], "three") << "the chat went on";
  EXPECT_EQ(r.machine.ChatRecords(), std::vector<std::string>{});
}

TEST(ChatRecord, PagingThatCannotStartIsLoggedOnce) {
  ChatRig r;
  door::Door& d = OpenChat(r);
  r.machine.FailPaging("cannot start /bin/sh: No such file or directory");
  r.machine.LocalKey(1, kEsc);
  r.Run([&] { door::ChatSession(d); });
  EXPECT_EQ(r.Effects("page sysop"), std::vector<std::string>{"page sysop 1"});
  EXPECT_EQ(r.Log(), std::vector<std::string>{
                         "Cannot page the sysop: cannot start /bin/sh: No such file or directory"});
}

}  // namespace
