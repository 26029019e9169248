#include "platform/msgbox.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/msgqueue.h"

namespace ostrel {
namespace {

TEST(MsgBox, AnswersComeFromTheAnswererInForce) {
  msgboxrequest seen;
  setmsgboxanswerer([&](const msgboxrequest& r) {
    seen = r;
    return idno;
  });
  EXPECT_EQ(msgbox(nullptr, "quit ?", "QV message", mb_yesno | mb_iconwarning), idno);
  EXPECT_EQ(seen.text, "quit ?");
  EXPECT_EQ(seen.title, "QV message");
  EXPECT_EQ(seen.style, mb_yesno | mb_iconwarning);
  setmsgboxanswerer(nullptr);
}

// The terminal answerer over pipes: what it writes, and the answer to what is typed.
struct exchange {
  std::string typed;  // nullptr-like: closed input when empty
  int style;
  bool force;
  int answer;
  std::string shown;
};

TEST(MsgBox, TerminalAnswers) {
  const exchange cases[] = {
      {"y\n", mb_yesno, true, idyes, "T: question (y/n) "},
      {" YES \r\n", mb_yesno, true, idyes, "T: question (y/n) "},
      {"n\n", mb_yesno, true, idno, "T: question (y/n) "},
      {"maybe\n", mb_yesno, true, idno, "T: question (y/n) "},
      {"", mb_yesno, true, idyes, "T: question (y/n) "},      // end of input: the default
      {"n\n", mb_yesno, false, idyes, "T: question yes\n"},    // no terminal: the default
      {"", mb_ok | mb_iconinfo, false, idok, "T: question\n"},  // a notice is only shown
  };
  for (const exchange& c : cases) {
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    ASSERT_EQ(write(in[1], c.typed.data(), c.typed.size()), static_cast<ssize_t>(c.typed.size()));
    close(in[1]);
    msgboxrequest r{nullptr, "question", "T", c.style};
    EXPECT_EQ(terminalanswer(r, in[0], out[1], c.force), c.answer) << c.typed;
    close(out[1]);
    char buf[256];
    ssize_t n = read(out[0], buf, sizeof buf);
    EXPECT_EQ(std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0), c.shown) << c.typed;
    close(in[0]);
    close(out[0]);
  }
}

}  // namespace
}  // namespace ostrel
