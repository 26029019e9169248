/*
 * Tests of the dialog model built from a text template. The fixture loads template 5, gives every
 * control that has an id its recording callback for three events, and shows the dialog modelessly
 * on its own queue. User actions only post messages to that queue, and their callbacks run once
 * `pump` hands the messages to `filter`. Program writes change state at once and run no callback.
 * Listeners get the id of each changed control, or `dlgself`, `dlgtitle` or `dlgcanvas` for the
 * dialog itself.
 */
#include "platform/dialog.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace ostrel {
namespace {

// The radios 20, 21 and 22 stand next to each other with check box 30 after them, which is what
// the group test relies on. The updown takes its range from `range=1,5`. Button 50 starts
// disabled, and the `-1` label has no id to call back on.
constexpr resource testres[] = {{"t.dlg",
                                 "dialog 5\n"
                                 "size 100 100\n"
                                 "caption \"  a dialog\"\n"
                                 "static 10 0 0 10 10 \"-\"\n"
                                 "edit 11 0 0 10 10 \"\"\n"
                                 "radio 20 0 0 10 10 \"a\"\n"
                                 "radio 21 0 0 10 10 \"b\"\n"
                                 "radio 22 0 0 10 10 \"c\"\n"
                                 "checkbox 30 0 0 10 10 \"x\"\n"
                                 "updown 40 0 0 10 10 \"\" range=1,5\n"
                                 "button 50 0 0 10 10 \"go\" disabled\n"
                                 "static -1 0 0 10 10 \"label\"\n"}};

// One callback as it ran. Defaulted equality lets a whole vector of calls be compared in order.
struct call {
  int id;
  dlgevent ev;
  bool operator==(const call&) const = default;
};

class Dialog : public ::testing::Test {
 protected:
  void SetUp() override {
    dlg = dialog::load(testres, 5);
    ASSERT_TRUE(dlg);
    // Every template control except the `-1` label. Each of the three events appends to `calls`,
    // so a test sees exactly which callbacks ran and in what order.
    for (int id : {10, 11, 20, 21, 22, 30, 40, 50}) {
      for (dlgevent ev : {dlgevent::deflt, dlgevent::lostfocus, dlgevent::gotfocus}) {
        dlg->setcallback(id, ev, [this](dialog&, int i, dlgevent e) { calls.push_back({i, e}); });
      }
    }
    // Ties the dialog to `q`. Without it, user actions post nowhere, as the unshown `other` dialog
    // in the filter test shows.
    dlg->showmodeless(q);
  }
  // Runs the message loop's filter over everything queued.
  void pump() {
    message m;
    while (q.pending() > 0 && q.get(m)) dlg->filter(m);
  }
  msgqueue q;
  std::unique_ptr<dialog> dlg;
  std::vector<call> calls;
};

TEST_F(Dialog, TemplateGivesInitialStates) {
  EXPECT_EQ(dlg->gettext(10), "-");
  EXPECT_EQ(dlg->range(40), (std::pair{1, 5}));
  // The updown's value starts at the low end of its range, 1.
  EXPECT_EQ(dlg->getint(40), 1);
  EXPECT_TRUE(dlg->enabled(30));
  EXPECT_FALSE(dlg->enabled(50));
  EXPECT_FALSE(dlg->settext(99, "x"));  // no such control
  EXPECT_EQ(dlg->gettext(99), "");
  // Asking for a dialog id that no resource defines gives a null pointer.
  EXPECT_FALSE(dialog::load(testres, 6));
}

TEST_F(Dialog, ProgramWritesFireNoCallback) {
  dlg->settext(10, "text");
  dlg->settext(11, "7");
  dlg->setchecked(30, true);
  dlg->setchecked(21, true);
  dlg->setint(40, 3);
  // Narrowing the range to 1..4 leaves the value 3 inside it, so it is still 3 below.
  dlg->setrange(40, 1, 4);
  dlg->setenabled(50, true);
  pump();
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(q.pending(), 0u);
  EXPECT_EQ(dlg->gettext(10), "text");
  EXPECT_TRUE(dlg->checked(30));
  EXPECT_TRUE(dlg->checked(21));
  EXPECT_EQ(dlg->getint(40), 3);
  EXPECT_TRUE(dlg->enabled(50));
}

TEST_F(Dialog, UserActionsRunTheirCallbackThroughTheFilter) {
  dlg->userclick(30);
  dlg->usertype(11, "7");
  // 9 lies beyond the top of the 1..5 range, so the value ends at 5, as checked after the pump.
  dlg->userstep(40, 9);  // kept in the range
  dlg->userfocus(11, dlgevent::lostfocus);
  EXPECT_TRUE(calls.empty());  // nothing runs before the loop takes the messages
  pump();
  // Callbacks run in the order the user acted, not grouped by control.
  EXPECT_EQ(calls, (std::vector<call>{{30, dlgevent::deflt}, {11, dlgevent::deflt},
                                      {40, dlgevent::deflt}, {11, dlgevent::lostfocus}}));
  EXPECT_TRUE(dlg->checked(30));
  EXPECT_EQ(dlg->gettext(11), "7");
  EXPECT_EQ(dlg->getint(40), 5);
  // A second click on the check box takes its check off again.
  dlg->userclick(30);
  pump();
  EXPECT_FALSE(dlg->checked(30));
}

TEST_F(Dialog, RadioButtonsNextToEachOtherFormAGroup) {
  dlg->setchecked(20, true);
  dlg->userclick(22);
  pump();
  EXPECT_FALSE(dlg->checked(20));
  EXPECT_FALSE(dlg->checked(21));
  EXPECT_TRUE(dlg->checked(22));
  EXPECT_FALSE(dlg->checked(30));  // the check box after the group is not part of it
}

TEST_F(Dialog, DisabledControlsIgnoreTheUser) {
  // Button 50 is disabled by the template and check box 30 by the program. Neither click queues a
  // callback or changes a check.
  dlg->userclick(50);
  dlg->setenabled(30, false);
  dlg->userclick(30);
  pump();
  EXPECT_TRUE(calls.empty());
  EXPECT_FALSE(dlg->checked(30));
}

TEST_F(Dialog, FilterTakesOnlyItsOwnControlMessages) {
  auto other = dialog::load(testres, 5);
  message null;
  // `filter` refuses a default message and a cancel command, leaving both to the message loop.
  EXPECT_FALSE(dlg->filter(null));
  message close;
  close.kind = msgkind::command;
  close.id = idcancel;
  EXPECT_FALSE(dlg->filter(close));
  other->userclick(30);  // not shown: its message goes nowhere
  EXPECT_EQ(q.pending(), 0u);
  message foreign{msgkind::control, 30, 0, 0, other.get()};
  // A control message aimed at another dialog is refused even though its id, 30, exists here too.
  EXPECT_FALSE(dlg->filter(foreign));
  EXPECT_TRUE(calls.empty());
}

TEST_F(Dialog, CloseBoxPostsCancelAndReleaseStopsPosting) {
  dlg->userclose();
  message m;
  ASSERT_TRUE(q.get(m));
  EXPECT_EQ(m.kind, msgkind::command);
  EXPECT_EQ(m.id, idcancel);
  // The cancel was already taken off the queue, so this message is the only one pending. After
  // `release`, posting fails and the count stays at 1.
  EXPECT_TRUE(dlg->post(message{}));
  dlg->release();
  EXPECT_FALSE(dlg->shown());
  EXPECT_FALSE(dlg->post(message{}));
  EXPECT_EQ(q.pending(), 1u);
}

TEST_F(Dialog, ListenersSeeEveryChangeUntilTheyLeave) {
  std::vector<int> seen;
  int token = dlg->listen([&](int id) { seen.push_back(id); });
  dlg->settext(10, "a");
  // A click on 21 changes the whole group, so all three radios report, in id order. The icon
  // change then reports `dlgself`, and the write after `unlisten` is not seen.
  dlg->userclick(21);  // the group's three radio buttons change
  dlg->setbigicon(103);
  dlg->unlisten(token);
  dlg->settext(10, "b");
  EXPECT_EQ(seen, (std::vector<int>{10, 20, 21, 22, dlgself}));
  EXPECT_EQ(dlg->bigicon(), 103);
}

TEST_F(Dialog, TitleStartsAsTheCaptionAndTellsTheListeners) {
  EXPECT_EQ(dlg->title(), "  a dialog");
  std::vector<int> seen;
  int token = dlg->listen([&](int id) { seen.push_back(id); });
  dlg->settitle(" 42%  a dialog");
  dlg->unlisten(token);
  EXPECT_EQ(dlg->title(), " 42%  a dialog");
  EXPECT_EQ(seen, (std::vector<int>{dlgtitle}));
  // `settitle` changes only the running title; the caption parsed from the template keeps its
  // leading spaces and its text.
  EXPECT_EQ(dlg->layout().caption, "  a dialog");  // the template stays as it was
}

// A `dlgrect` is x, y, width, height. For example, {0,0,10,10} and {5,5,10,10} share {5,5,5,5}.
// Touching edges or a zero width give the empty default rectangle, whichever argument comes first.
TEST(DialogRect, IntersectionIsTheSharedPart) {
  struct tcase {
    dlgrect a, b, shared;
  };
  const tcase cases[] = {
      {{0, 0, 10, 10}, {5, 5, 10, 10}, {5, 5, 5, 5}},      // overlapping corners
      {{0, 0, 10, 10}, {2, 3, 4, 5}, {2, 3, 4, 5}},        // one inside the other
      {{0, 0, 10, 10}, {10, 0, 5, 5}, {}},                 // edges touching: nothing shared
      {{-5, -5, 10, 10}, {0, 0, 100, 100}, {0, 0, 5, 5}},  // partly outside the client area
      {{0, 0, 10, 10}, {3, 3, 0, 4}, {}},                  // an empty rectangle
  };
  for (const tcase& c : cases) {
    EXPECT_EQ(intersect(c.a, c.b), c.shared);
    EXPECT_EQ(intersect(c.b, c.a), c.shared);
  }
}

TEST_F(Dialog, ClientSizeIsWhatTheViewSays) {
  // Stays 0 by 0 until a view calls `setclientsize`.
  EXPECT_EQ(dlg->clientsize(), (std::pair{0, 0}));  // no view has laid it out
  dlg->setclientsize(564, 449);
  EXPECT_EQ(dlg->clientsize(), (std::pair{564, 449}));
}

TEST_F(Dialog, DrawingsKeepWhatShowsAndTellTheListeners) {
  std::vector<int> seen;
  int token = dlg->listen([&](int id) { seen.push_back(id); });
  // Each picture is a shared 60-byte buffer filled with `v`, so its first byte tells which drawing
  // an entry holds.
  auto pic = [](uint8_t v) { return std::make_shared<const std::vector<uint8_t>>(60, v); };
  const dlgrect box{100, 100, 50, 40};
  dlg->fillblack(box);
  // A picture larger than the box and clipped to it hides the black box.
  dlg->drawbmp(pic(1), {80, 90, 100, 60}, box);
  ASSERT_EQ(dlg->drawings().size(), 1u);
  // The entry keeps the picture's full area, while `visible` is cut to the clip box. The black
  // fill under it is dropped because it is wholly covered.
  EXPECT_EQ(dlg->drawings()[0].area, (dlgrect{80, 90, 100, 60}));
  EXPECT_EQ(dlg->drawings()[0].visible(), box);
  // A smaller picture inside the box leaves the larger one around it.
  dlg->drawbmp(pic(2), {110, 110, 20, 10}, box);
  ASSERT_EQ(dlg->drawings().size(), 2u);
  EXPECT_EQ((*dlg->drawings()[0].bmp)[0], 1);
  EXPECT_EQ((*dlg->drawings()[1].bmp)[0], 2);
  // Clearing the box again hides both; nothing that shows nothing is kept.
  dlg->fillblack(box);
  dlg->drawbmp(pic(3), {0, 0, 10, 10}, box);  // entirely outside its clip
  dlg->drawbmp(nullptr, box, box);
  ASSERT_EQ(dlg->drawings().size(), 1u);
  EXPECT_FALSE(dlg->drawings()[0].bmp);
  EXPECT_EQ(dlg->drawings()[0].visible(), box);
  dlg->unlisten(token);
  // Only four of the six drawing calls above told the listeners.
  EXPECT_EQ(seen, (std::vector<int>(4, dlgcanvas)));
}

}  // namespace
}  // namespace ostrel
