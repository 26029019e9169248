// User-event scripts on the headless pages: the front-end's dialogs loaded, shown hidden, with the
// shell's callbacks attached and the controls in their defaults; a script plays the user's clicks,
// typing, focus changes, steps and choices, and the message loop's filters run the callbacks.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "frontend/shell/entry.h"
#include "frontend/shell/guistate.h"

namespace ostrel::testing {

// One action of the user.
struct act {
  enum kind { click, type, enter, step, pick, got, lost } k;
  int page, id;
  std::string text;  // type, enter, pick
  int value = 0;     // step
};

inline act click(int page, int id) { return {act::click, page, id, {}}; }
inline act type(int page, int id, std::string t) { return {act::type, page, id, std::move(t)}; }
// Focus in, the text typed, focus out.
inline act enter(int page, int id, std::string t) { return {act::enter, page, id, std::move(t)}; }
inline act step(int page, int id, int v) { return {act::step, page, id, {}, v}; }
inline act pick(int page, int id, std::string entry) { return {act::pick, page, id, std::move(entry)}; }
inline act got(int page, int id) { return {act::got, page, id, {}}; }
inline act lost(int page, int id) { return {act::lost, page, id, {}}; }

// An opened input as the openers leave it (only the figures the pages use).
struct video {
  int width = 0, height = 0;
  float fps = 0;
  int frames = 0;
  bool avs = true;
};

// The front-end on the headless model.
class pagerun {
 public:
  explicit pagerun(int nproc = 4);
  // An input opened, then the controls to their defaults as after a load.
  void open(const video& v);
  // Runs the actions, each followed by the message loop until no message is left.
  void play(const std::vector<act>& script);
  void pump();

  dialog& page(int id) { return *g->dlg.byid(id); }
  std::string text(int page, int id);
  // The info line as it shows, line breaks as blanks.
  std::string info();

  std::unique_ptr<guirun> g = std::make_unique<guirun>();
  guiroutines routines;
};

// What a script leaves: a control's text, checked or enabled state, the info line, or a value.
struct want {
  enum kind { text, on, off, enabled, disabled, info, value } k;
  int page = 0, id = 0;
  std::string s;
  int v = 0;
  int guistate::*field = nullptr;
};

inline want text(int page, int id, std::string s) { return {want::text, page, id, std::move(s)}; }
inline want on(int page, int id) { return {want::on, page, id, {}}; }
inline want off(int page, int id) { return {want::off, page, id, {}}; }
inline want enabled(int page, int id) { return {want::enabled, page, id, {}}; }
inline want disabled(int page, int id) { return {want::disabled, page, id, {}}; }
inline want info(std::string s) { return {want::info, 0, 0, std::move(s)}; }
inline want value(int guistate::*field, int v) { return {want::value, 0, 0, {}, v, field}; }

// One case of a page's table: the input (none when its frame count is 0), the script, and what
// it must leave.
struct pagecase {
  const char* name;
  video input;
  std::vector<act> script;
  std::vector<want> wants;
};

// Plays the case on a fresh front-end and checks every want (gtest failures name the case).
void runcase(const pagecase& c);

// Checks one want on a front-end.
void check(pagerun& r, const want& w, const char* name);

}  // namespace ostrel::testing
