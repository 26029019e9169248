#include "platform/console.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/dialog.h"
#include "tests/support/testutil.h"

namespace ostrel {
namespace {

constexpr resource res[] = {{"t.dlg",
                              "dialog 1\ncaption \"the title\"\nstatic 1053 0 0 1 1 \"\"\n"
                              "static 1054 0 0 1 1 \"\"\n"}};

TEST(Console, EchoesTheInformationLine) {
  struct {
    bool interactive;
    const char* want;
  } cases[] = {
      {false, " (9) ERROR, x\n (8) ERROR, x\n"},
      {true, "\r (9) ERROR, x\x1b[K\r (8) ERROR, x\x1b[K\n"},
  };
  for (const auto& c : cases) {
    auto dlg = dialog::load(res, 1);
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    {
      consoleecho echo(*dlg, 1053, p[1], c.interactive);
      dlg->settext(1053, " (9) ERROR, x");
      dlg->settext(1054, "not echoed");
      dlg->settext(1053, " (8) ERROR, x");
    }
    dlg->settext(1053, "after the echo ended");
    close(p[1]);
    EXPECT_EQ(drain(p[0]), c.want);
    close(p[0]);
  }
}

// Two echoes on one terminal: each keeps its own line in place, and a line left by one is ended
// before the other writes, so the earlier text stays readable. Control characters in a text
// reach the terminal escaped, never as commands to it.
TEST(Console, EchoesShareATerminal) {
  auto dlg = dialog::load(res, 1);
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  {
    consoleecho info(*dlg, 1053, p[1], true);
    consoleecho progress(
        *dlg, 1054, [](const dialog& d) { return "at " + d.gettext(1054); }, p[1], true);
    dlg->settext(1053, "opened");
    dlg->settext(1054, "10%");
    dlg->settext(1054, "20%");
    dlg->settext(1053, "warning\x1b[2J\nhere");
    dlg->settext(1054, "30%");
  }
  close(p[1]);
  EXPECT_EQ(drain(p[0]),
            "\ropened\x1b[K\n\rat 10%\x1b[K\rat 20%\x1b[K\n\rwarning\\x1B[2J\\nhere\x1b[K\n"
            "\rat 30%\x1b[K\n");
  close(p[0]);
}

// Every control character of a text, C1 controls in UTF-8 among them, is shown escaped; other
// characters (UTF-8 letters, the backslash of a name) stay as they are.
TEST(Console, ControlCharactersAreEscaped) {
  const struct {
    std::string in;
    bool keeplines;
    std::string out;
  } cases[] = {
      {"plain text \\ caf\xc3\xa9", false, "plain text \\ caf\xc3\xa9"},
      {"\x1b]0;title\x07", false, "\\x1B]0;title\\x07"},
      {"a\tb\rc\nd\x7f", false, "a\\tb\\rc\\nd\\x7F"},
      {"csi \xc2\x9b" "2J", false, "csi \\u009B2J"},
      {"two\nlines\x1b[2J", true, "two\nlines\\x1B[2J"},
  };
  for (const auto& c : cases) EXPECT_EQ(escapecontrols(c.in, c.keeplines), c.out) << c.in;
}

TEST(Console, TitleBecomesTheTerminalsTitle) {
  auto dlg = dialog::load(res, 1);
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  {
    consoletitle title(*dlg, p[1]);
    dlg->settext(1053, "not a title");
    dlg->settitle(" 40%  the title");
    dlg->settitle("100%  the\x07title");
  }
  dlg->settitle("after the view ended");
  close(p[1]);
  EXPECT_EQ(drain(p[0]),
            "\x1b[22;0t\x1b]0; 40%  the title\x07\x1b]0;100%  the\\x07title\x07\x1b[23;0t");
  close(p[0]);
}

// The threads of this process other than the calling one in which `sig` is not blocked: a
// signal sent to the process may go to any of them. (A thread waiting in sigtimedwait shows the
// signals it waits for as unblocked, so the count is read before any such thread starts.)
int otherthreadsnotblocking(int sig) {
  int n = 0;
  std::error_code ec;
  const std::string self = std::to_string(gettid());
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    if (task.path().filename() == self) continue;
    std::ifstream in(task.path() / "status");
    for (std::string line; std::getline(in, line);) {
      if (line.starts_with("SigBlk:")) {
        if (((std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1) == 0) ++n;
        break;
      }
    }
  }
  return n;
}

TEST(Console, InterruptBecomesTheCloseRequest) {
  auto dlg = dialog::load(res, 1);
  msgqueue q;
  dlg->showmodeless(q);
  // The program makes the closer before any other thread starts; this process has run other
  // tests, whose worker threads end detached and can still be on their way out, with the signal
  // unblocked: one of them would take it and end the process. Wait for them to be gone.
  ASSERT_TRUE(eventually([] { return otherthreadsnotblocking(SIGINT) == 0; }));
  {
    closeonsignal closer(*dlg);
    kill(getpid(), SIGINT);  // blocked in every thread of this process but taken by the closer
    message m;
    ASSERT_TRUE(q.get(m));
    EXPECT_EQ(m.kind, msgkind::command);
    EXPECT_EQ(m.id, idcancel);
  }
}

}  // namespace
}  // namespace ostrel
