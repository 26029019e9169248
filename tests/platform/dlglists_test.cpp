// The dialog model's choice controls: combo boxes, list boxes, sliders and tab controls with
// their pages, radio groups, the dialog's own initialisation and destruction, mouse presses.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/dialog.h"

namespace ostrel {
namespace {
// Its own namespace, so that the test sources of one executable can be compiled as one.
namespace dlglistscases {

constexpr resource res[] = {
    {"main.dlg",
     "dialog 7\n"
     "size 100 100\n"
     "tab 1 0 0 90 90 \"\"\n"
     "items 1 \"one\" \"two\"\n"
     "items 1 \"three\"\n"
     "combo 2 0 0 10 10 \"\"\n"
     "items 2 \"AUTO\" \"TABLE 14\" \"TABLE 15\"\n"
     "list 3 0 0 10 10 \"\" nosel\n"
     "slider 4 0 0 10 10 \"\" range=0,4\n"
     "radio 10 0 0 10 10 \"a\" group\n"
     "radio 11 0 0 10 10 \"b\"\n"
     "radio 12 0 0 10 10 \"c\" group\n"
     "radio 13 0 0 10 10 \"d\"\n"},
    {"p1.dlg", "dialog 8\nsize 10 10\n"},
    {"p2.dlg", "dialog 9\nsize 10 10\n"},
    {"p3.dlg", "dialog 10\nsize 10 10\n"},
};

struct call {
  int id;
  dlgevent ev;
  bool operator==(const call&) const = default;
};

class Choices : public ::testing::Test {
 protected:
  void SetUp() override {
    dlg = dialog::load(res, 7);
    ASSERT_TRUE(dlg);
    std::vector<dialog*> list;
    for (int id : {8, 9, 10}) {
      pages.push_back(dialog::load(res, id));
      ASSERT_TRUE(pages.back());
      list.push_back(pages.back().get());
    }
    ASSERT_TRUE(dlg->setpages(1, list));
    for (int id : {1, 2, 3, 4, 10, 11, 12, 13}) {
      dlg->setcallback(id, dlgevent::deflt, [this](dialog&, int i, dlgevent e) { calls.push_back({i, e}); });
    }
    for (dlgevent ev : {dlgevent::init, dlgevent::destroy}) {
      dlg->setcallback(7, ev, [this](dialog&, int i, dlgevent e) { calls.push_back({i, e}); });
    }
    dlg->showmodeless(q);
    for (auto& p : pages) p->showmodeless(q, 0);
    calls.clear();
  }
  void pump() {
    message m;
    while (q.pending() > 0 && q.get(m)) dlg->filter(m);
  }
  std::vector<bool> visiblepages() const {
    std::vector<bool> v;
    for (const auto& p : pages) v.push_back(p->visible());
    return v;
  }

  msgqueue q;
  std::unique_ptr<dialog> dlg;
  std::vector<std::unique_ptr<dialog>> pages;
  std::vector<call> calls;
};

TEST_F(Choices, TemplateEntriesAndKinds) {
  EXPECT_EQ(dlg->items(1), (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(dlg->items(2), (std::vector<std::string>{"AUTO", "TABLE 14", "TABLE 15"}));
  EXPECT_TRUE(dlg->items(3).empty());
  EXPECT_EQ(dlg->range(4), (std::pair{0, 4}));
  EXPECT_EQ(dlg->layout().controls[2].kind, ctlkind::list);
  EXPECT_TRUE(dlg->layout().controls[2].hasstyle("nosel"));
}

TEST_F(Choices, ComboTextAndSelectionFollowEachOther) {
  struct {
    const char* text;
    int sel;
    const char* shown;
  } bytext[] = {{"TABLE 15", 3, "TABLE 15"}, {"AUTO", 1, "AUTO"}, {"TABLE 16", 0, "TABLE 16"}, {"", 0, ""}};
  for (const auto& c : bytext) {
    dlg->settext(2, c.text);
    EXPECT_EQ(dlg->getint(2), c.sel) << c.text;
    EXPECT_EQ(dlg->gettext(2), c.shown) << c.text;
  }
  struct {
    int sel;
    const char* text;
  } bysel[] = {{2, "TABLE 14"}, {0, ""}, {4, ""}, {1, "AUTO"}};
  for (const auto& c : bysel) {
    dlg->setint(2, c.sel);
    EXPECT_EQ(dlg->gettext(2), c.text) << c.sel;
  }
  pump();
  EXPECT_TRUE(calls.empty());  // program writes fire nothing
}

TEST_F(Choices, UserSelectionsChangeAndNotifyOnceWithinRange) {
  EXPECT_TRUE(dlg->userselect(2, 2));
  EXPECT_EQ(dlg->gettext(2), "TABLE 14");
  EXPECT_FALSE(dlg->userselect(2, 2));  // the same entry again: no change, no event
  EXPECT_FALSE(dlg->userselect(2, 4));
  EXPECT_FALSE(dlg->userselect(2, -1));
  dlg->additem(3, "     250");
  dlg->additem(3, "    1000");
  EXPECT_TRUE(dlg->userselect(3, 2));
  EXPECT_FALSE(dlg->userselect(3, 3));
  dlg->userstep(4, 9);  // a slider's move stays in its range
  EXPECT_EQ(dlg->getint(4), 4);
  dlg->setenabled(2, false);
  EXPECT_FALSE(dlg->userselect(2, 1));
  pump();
  EXPECT_EQ(calls, (std::vector<call>{{2, dlgevent::deflt}, {3, dlgevent::deflt}, {4, dlgevent::deflt}}));
  dlg->clearitems(3);
  EXPECT_TRUE(dlg->items(3).empty());
  EXPECT_EQ(dlg->getint(3), 0);
}

TEST_F(Choices, RadioGroupsStartWhereTheTemplateSays) {
  dlg->userclick(10);
  dlg->userclick(12);
  EXPECT_TRUE(dlg->checked(10));  // another group
  EXPECT_TRUE(dlg->checked(12));
  dlg->userclick(11);
  EXPECT_FALSE(dlg->checked(10));
  EXPECT_TRUE(dlg->checked(11));
  EXPECT_TRUE(dlg->checked(12));
  // Checking one by the program unchecks the others of its group only.
  dlg->setchecked(13, true);
  EXPECT_FALSE(dlg->checked(12));
  EXPECT_TRUE(dlg->checked(11));
  dlg->setchecked(13, false);
  EXPECT_FALSE(dlg->checked(13));
}

TEST_F(Choices, SelectingATabShowsItsPageAlone) {
  EXPECT_EQ(visiblepages(), (std::vector<bool>{false, false, false}));
  dlg->setint(1, 1);
  EXPECT_EQ(visiblepages(), (std::vector<bool>{true, false, false}));
  EXPECT_TRUE(dlg->userselect(1, 3));
  EXPECT_EQ(visiblepages(), (std::vector<bool>{false, false, true}));
  EXPECT_FALSE(dlg->userselect(1, 4));  // no such tab
  EXPECT_FALSE(dlg->userselect(1, 0));
  pump();
  EXPECT_EQ(calls, (std::vector<call>{{1, dlgevent::deflt}}));
}

TEST_F(Choices, AVetoedTabChangeLeavesTabPageAndEvents) {
  dlg->setint(1, 2);
  std::vector<int> asked;
  bool allow = false;
  dlg->settabveto(1, [&](int tab) {
    asked.push_back(tab);
    return allow;
  });
  EXPECT_FALSE(dlg->userselect(1, 1));
  EXPECT_EQ(dlg->getint(1), 2);
  EXPECT_EQ(visiblepages(), (std::vector<bool>{false, true, false}));
  allow = true;
  EXPECT_TRUE(dlg->userselect(1, 1));
  EXPECT_EQ(visiblepages(), (std::vector<bool>{true, false, false}));
  dlg->setint(1, 3);  // the program's selection is not asked
  EXPECT_EQ(asked, (std::vector<int>{1, 1}));
  pump();
  EXPECT_EQ(calls, (std::vector<call>{{1, dlgevent::deflt}}));
}

TEST_F(Choices, OwnInitialisationAndDestructionReachTheirCallback) {
  dlg->release();
  dlg->release();  // once only
  dlg->showmodeless(q);
  EXPECT_EQ(calls, (std::vector<call>{{7, dlgevent::destroy}, {7, dlgevent::init}}));
}

TEST_F(Choices, UserActionsWhileACallbackRunsAreDropped) {
  // A callback during which the window is served (a message box, say) and the user acts on it.
  int told = 0;
  const int token = dlg->listen([&](int) { ++told; });
  dlg->setcallback(2, dlgevent::deflt, [&](dialog& d, int, dlgevent) {
    calls.push_back({2, dlgevent::deflt});
    d.userclick(10);
    d.userstep(4, 3);
    EXPECT_FALSE(d.userselect(1, 2));
    EXPECT_FALSE(d.userselect(2, 3));
    d.userfocus(2, dlgevent::lostfocus);
    d.settext(2, "TABLE 15");  // the program's own writes go on
  });
  ASSERT_TRUE(dlg->userselect(2, 2));
  pump();
  EXPECT_EQ(calls, (std::vector<call>{{2, dlgevent::deflt}}));
  EXPECT_EQ(q.pending(), 0u);
  EXPECT_FALSE(dlg->checked(10));
  EXPECT_EQ(dlg->getint(4), 0);
  EXPECT_EQ(dlg->getint(1), 0);
  EXPECT_EQ(dlg->gettext(2), "TABLE 15");
  EXPECT_GE(told, 5);  // each dropped action tells the view to show the model again
  dlg->unlisten(token);
  // Once the callback has returned, the user acts again.
  dlg->userclick(10);
  EXPECT_TRUE(dlg->checked(10));
}

TEST_F(Choices, AMousePressIsAMessageOfItsDialog) {
  dlg->usermousedown();
  message m;
  ASSERT_EQ(q.pending(), 1u);
  ASSERT_TRUE(q.get(m));
  EXPECT_EQ(m.kind, msgkind::mousedown);
  EXPECT_EQ(m.target, dlg.get());
  EXPECT_FALSE(dlg->filter(m));  // no control's callback
}

}  // namespace dlglistscases
}  // namespace
}  // namespace ostrel
