/*
 * Keeps the state of each numbered template control in a map under m_, while the recursive lm_
 * serialises the listeners that views register. A change takes lm_ and then m_, edits the state,
 * releases m_ and calls every listener with the changed id. User actions edit the same state and
 * then post a control message to the queue given at showmodeless. filter later runs the registered
 * callback, counted per thread, so user actions arriving on that thread meanwhile are dropped.
 */
#include "platform/dialog.h"

#include <algorithm>

namespace ostrel {

namespace {

// Callbacks running on this thread (the user-interface thread). A user's action that arrives
// while one runs (from a window served inside it, a message box say) is dropped: no callback is
// entered again while it runs.
thread_local int callbacksrunning = 0;

// Counts a running callback for its scope, and also uncounts it when the callback throws.
struct incallback {
  incallback() { ++callbacksrunning; }
  ~incallback() { --callbacksrunning; }
  incallback(const incallback&) = delete;
  incallback& operator=(const incallback&) = delete;
};

}  // namespace

// For example, {0,0,10,10} and {5,5,10,10} share {5,5,5,5}; rectangles that only touch at an edge
// give x1 == x0 and so the empty rectangle.
dlgrect intersect(const dlgrect& a, const dlgrect& b) {
  const int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const int x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
  if (x1 <= x0 || y1 <= y0) return {};
  return {x0, y0, x1 - x0, y1 - y0};
}

// Controls with id -1 get no state, so every operation on them fails. When two controls share an
// id the first keeps its state, as map emplace does not replace. Values start at the low end of
// the range.
dialog::dialog(dlgtemplate t) : t_(std::move(t)), title_(t_.caption) {
  for (std::size_t i = 0; i < t_.controls.size(); ++i) {
    const ctltemplate& c = t_.controls[i];
    if (c.id == -1) continue;
    ctlstate s;
    s.index = i;
    s.text = c.caption;
    s.lo = c.lo;
    s.hi = c.hi;
    s.value = c.lo;
    s.enabled = !c.hasstyle("disabled");
    s.items = c.items;
    ctls_.emplace(c.id, std::move(s));
  }
}

std::unique_ptr<dialog> dialog::load(std::span<const resource> res, int id) {
  auto t = findtemplate(res, id);
  if (!t) return nullptr;
  return std::make_unique<dialog>(std::move(*t));
}

dialog::ctlstate* dialog::find(int id) {
  auto it = ctls_.find(id);
  return it == ctls_.end() ? nullptr : &it->second;
}

const dialog::ctlstate* dialog::find(int id) const {
  auto it = ctls_.find(id);
  return it == ctls_.end() ? nullptr : &it->second;
}

// The change runs under m_ and the listeners after its release, so they may call getters; an
// unknown id changes nothing and tells no one.
template <class F>
bool dialog::update(int id, F change) {
  // The listener lock is taken first and kept until the listeners have run, so a listener that
  // reads the control back sees the value of this change, not one another thread set meanwhile.
  std::lock_guard order(lm_);
  {
    std::lock_guard lk(m_);
    ctlstate* c = find(id);
    if (!c) return false;
    change(*c);
  }
  changed(id);
  return true;
}

template <class T, class F>
T dialog::inspect(int id, T fallback, F get) const {
  std::lock_guard lk(m_);
  const ctlstate* c = find(id);
  return c ? get(*c) : fallback;
}

// Because lm_ is recursive, a listener that sets a control on the same thread re-enters here
// instead of deadlocking.
void dialog::changed(int id) {
  std::lock_guard lk(lm_);
  for (auto& [token, fn] : listeners_) fn(id);
}

bool dialog::settext(int id, std::string_view text) {
  return update(id, [&](ctlstate& c) {
    c.text.assign(text);
    // The value becomes the 1-based position of the first equal entry: with entries a and b, the
    // text b gives 2 and any other text gives 0.
    if (t_.controls[c.index].kind == ctlkind::combo) {
      auto it = std::find(c.items.begin(), c.items.end(), c.text);
      c.value = it == c.items.end() ? 0 : static_cast<int>(it - c.items.begin()) + 1;
    }
  });
}

void dialog::select(ctlstate& c, int index) const {
  c.value = index;
  if (t_.controls[c.index].kind == ctlkind::combo) {
    // With entries a and b, index 2 selects b; 0 or an index past the end empties the text, and
    // other kinds keep only the number.
    c.text = index >= 1 && index <= static_cast<int>(c.items.size()) ? c.items[index - 1] : "";
  }
}

// Pages and selection are copied under m_ and shown outside it, since setshowcmd takes each page's
// own lock and tells its listeners. With 3 pages and tab 2, pages 1 and 3 hide before page 2
// shows; tab 0 hides all.
void dialog::showpage(int id) {
  std::vector<dialog*> pages;
  int tab = 0;
  {
    std::lock_guard lk(m_);
    const ctlstate* c = find(id);
    if (!c || t_.controls[c->index].kind != ctlkind::tab) return;
    pages = c->pages;
    tab = c->value;
  }
  // The page shown before is hidden first, so that two pages never show at once.
  for (std::size_t k = 0; k < pages.size(); ++k) {
    if (pages[k] && static_cast<int>(k) + 1 != tab) pages[k]->setshowcmd(0);
  }
  if (tab >= 1 && tab <= static_cast<int>(pages.size()) && pages[tab - 1]) pages[tab - 1]->setshowcmd(1);
}

std::string dialog::gettext(int id) const {
  return inspect(id, std::string(), [](const ctlstate& c) { return c.text; });
}

bool dialog::setint(int id, int value) {
  if (!update(id, [&](ctlstate& c) { select(c, value); })) return false;
  // showpage returns at once for anything but a tab control.
  showpage(id);
  return true;
}

int dialog::getint(int id) const {
  return inspect(id, 0, [](const ctlstate& c) { return c.value; });
}

std::vector<int> dialog::radiogroup(std::size_t index) const {
  // A group runs from the control with the group style at or before `index` (the template's
  // first control when there is none) up to the next control with that style; whatever else
  // stands between, a combo box say, takes no part.
  const auto& cs = t_.controls;
  // For controls [radio A with group, radio B, combo, radio C with group], index 1 walks back to 0
  // and forward to 3, giving A and B. Only the template is read, so callers may hold m_.
  std::size_t first = index, end = index + 1;
  while (first > 0 && !cs[first].hasstyle("group")) --first;
  while (end < cs.size() && !cs[end].hasstyle("group")) ++end;
  std::vector<int> ids;
  for (std::size_t i = first; i < end; ++i) {
    if (cs[i].kind == ctlkind::radio && cs[i].id != -1) ids.push_back(cs[i].id);
  }
  return ids;
}

std::vector<int> dialog::groupof(int id) const {
  std::lock_guard lk(m_);
  const ctlstate* c = find(id);
  if (!c || t_.controls[c->index].kind != ctlkind::radio) return {};
  return radiogroup(c->index);
}

bool dialog::setchecked(int id, bool on) {
  std::vector<int> others;
  {
    std::lock_guard lk(m_);
    const ctlstate* c = find(id);
    if (!c) return false;
    // The group is read under m_, which is released before the updates because they take it
    // themselves; unchecking, or any non-radio control, leaves the others alone.
    if (on && t_.controls[c->index].kind == ctlkind::radio) others = radiogroup(c->index);
  }
  // Each sibling is cleared by its own update, so listeners hear each one before id is checked
  // last.
  for (int o : others) {
    if (o != id) update(o, [](ctlstate& c) { c.checked = false; });
  }
  return update(id, [&](ctlstate& c) { c.checked = on; });
}

bool dialog::checked(int id) const {
  return inspect(id, false, [](const ctlstate& c) { return c.checked; });
}

bool dialog::setenabled(int id, bool on) {
  return update(id, [&](ctlstate& c) { c.enabled = on; });
}

bool dialog::enabled(int id) const {
  return inspect(id, false, [](const ctlstate& c) { return c.enabled; });
}

bool dialog::settip(int id, std::string_view text) {
  return update(id, [&](ctlstate& c) { c.tip.assign(text); });
}

std::string dialog::tip(int id) const {
  return inspect(id, std::string(), [](const ctlstate& c) { return c.tip; });
}

bool dialog::setrange(int id, int lo, int hi) {
  return update(id, [&](ctlstate& c) { c.lo = lo; c.hi = hi; });
}

std::pair<int, int> dialog::range(int id) const {
  return inspect(id, std::pair{0, 0}, [](const ctlstate& c) { return std::pair{c.lo, c.hi}; });
}

bool dialog::additem(int id, std::string_view text) {
  return update(id, [&](ctlstate& c) { c.items.emplace_back(text); });
}

bool dialog::clearitems(int id) {
  return update(id, [&](ctlstate& c) {
    c.items.clear();
    select(c, 0);
  });
}

std::vector<std::string> dialog::items(int id) const {
  return inspect(id, std::vector<std::string>(), [](const ctlstate& c) { return c.items; });
}

bool dialog::setpages(int id, std::vector<dialog*> pages) {
  if (!update(id, [&](ctlstate& c) { c.pages = std::move(pages); })) return false;
  showpage(id);
  return true;
}

std::vector<dialog*> dialog::pages(int id) const {
  return inspect(id, std::vector<dialog*>(), [](const ctlstate& c) { return c.pages; });
}

void dialog::settabveto(int id, std::function<bool(int)> veto) { vetoes_[id] = std::move(veto); }

void dialog::setbigicon(int icon) {
  {
    std::lock_guard lk(m_);
    bigicon_ = icon;
  }
  changed(dlgself);
}

int dialog::bigicon() const {
  std::lock_guard lk(m_);
  return bigicon_;
}

void dialog::settitle(std::string_view text) {
  {
    std::lock_guard lk(m_);
    title_.assign(text);
  }
  changed(dlgtitle);
}

std::string dialog::title() const {
  std::lock_guard lk(m_);
  return title_;
}

void dialog::setclientsize(int w, int h) {
  std::lock_guard lk(m_);
  clientw_ = w;
  clienth_ = h;
}

std::pair<int, int> dialog::clientsize() const {
  std::lock_guard lk(m_);
  return {clientw_, clienth_};
}

void dialog::draw(dlgdrawing d) {
  const dlgrect shows = d.visible();
  if (shows.empty()) return;
  {
    std::lock_guard lk(m_);
    // For example, old {0,0,10,10} goes under new {0,0,20,20}, but new {5,0,20,20} covers only
    // {5,0,5,10} of it, so the old drawing stays beneath.
    std::erase_if(drawings_, [&](const dlgdrawing& o) {
      const dlgrect old = o.visible();
      return intersect(old, shows) == old;
    });
    drawings_.push_back(std::move(d));
  }
  changed(dlgcanvas);
}

// Area and clip are both r, so exactly r shows black.
void dialog::fillblack(const dlgrect& r) { draw({r, r, nullptr}); }

void dialog::drawbmp(std::shared_ptr<const std::vector<uint8_t>> bmp, const dlgrect& area,
                     const dlgrect& clip) {
  if (!bmp) return;
  draw({area, clip, std::move(bmp)});
}

std::vector<dlgdrawing> dialog::drawings() const {
  std::lock_guard lk(m_);
  return drawings_;
}

void dialog::setcallback(int id, dlgevent ev, dlgcallback fn) {
  callbacks_[{id, static_cast<int>(ev)}] = std::move(fn);
}

void dialog::ownevent(dlgevent ev) {
  // Looked up under the template's own id; while it runs counted, user actions on this thread are
  // dropped.
  auto it = callbacks_.find({t_.id, static_cast<int>(ev)});
  if (it != callbacks_.end() && it->second) {
    incallback running;
    it->second(*this, t_.id, ev);
  }
}

void dialog::blockuser(bool on) {
  std::lock_guard lk(m_);
  blocked_ = on;
}

bool dialog::userblocked() const {
  std::lock_guard lk(m_);
  return blocked_;
}

bool dialog::dropped(int id) {
  // Dropping still tells the listeners, so a view that already moved its widget, a toggled check
  // box say, shows the unchanged model again.
  if (callbacksrunning == 0 && !userblocked()) return false;
  changed(id);  // the view shows the model's state again
  return true;
}

void dialog::showmodeless(msgqueue& q, int showcmd) {
  {
    std::lock_guard lk(m_);
    queue_ = &q;
    showcmd_ = showcmd;
  }
  // Listeners learn the dialog is up before the init callback runs.
  changed(dlgself);
  ownevent(dlgevent::init);
}

void dialog::release() {
  // The destroy callback runs while the queue is still set, so it can still post; after that, post
  // returns false.
  if (shown()) ownevent(dlgevent::destroy);
  {
    std::lock_guard lk(m_);
    queue_ = nullptr;
  }
  changed(dlgself);
}

void dialog::setshowcmd(int showcmd) {
  bool repainted = false;
  {
    std::lock_guard lk(m_);
    // Only a change from hidden to shown clears drawings; listeners then hear dlgself followed by
    // dlgcanvas.
    repainted = showcmd_ == 0 && showcmd != 0 && !drawings_.empty();
    if (repainted) drawings_.clear();
    showcmd_ = showcmd;
  }
  changed(dlgself);
  if (repainted) changed(dlgcanvas);
}

bool dialog::visible() const {
  std::lock_guard lk(m_);
  return queue_ != nullptr && showcmd_ != 0;
}

bool dialog::shown() const {
  std::lock_guard lk(m_);
  return queue_ != nullptr;
}

int dialog::showcmd() const {
  std::lock_guard lk(m_);
  return showcmd_;
}

bool dialog::post(const message& m) {
  std::lock_guard lk(m_);  // held while posting, so release() cannot pull the queue away
  if (!queue_) return false;
  queue_->post(m);
  return true;
}

bool dialog::filter(const message& m) {
  // Any control message aimed at this dialog counts as handled, even with no callback for its id
  // and event.
  if (m.kind != msgkind::control || m.target != this) return false;
  auto it = callbacks_.find({m.id, m.event});
  if (it != callbacks_.end() && it->second) {
    incallback running;
    it->second(*this, m.id, static_cast<dlgevent>(m.event));
  }
  return true;
}

void dialog::postcontrol(int id, dlgevent ev) {
  message m;
  m.kind = msgkind::control;
  m.id = id;
  m.event = static_cast<int>(ev);
  m.target = this;
  post(m);
}

void dialog::userclick(int id) {
  if (dropped(id)) return;
  std::vector<int> touched;
  {
    std::lock_guard lk(m_);
    ctlstate* c = find(id);
    if (!c || !c->enabled) return;
    ctlkind kind = t_.controls[c->index].kind;
    // A check box toggles, each radio button of the group is set to whether it was clicked, and a
    // push button changes nothing but still gets its message.
    if (kind == ctlkind::checkbox) {
      c->checked = !c->checked;
      touched.push_back(id);
    } else if (kind == ctlkind::radio) {
      for (int o : radiogroup(c->index)) {
        if (ctlstate* s = find(o)) {
          s->checked = o == id;
          touched.push_back(o);
        }
      }
    }
  }
  // One listener call per touched control, after m_ is released.
  for (int t : touched) changed(t);
  postcontrol(id, dlgevent::deflt);
}

void dialog::usertype(int id, std::string_view text) {
  if (dropped(id)) return;
  {
    std::lock_guard lk(m_);
    ctlstate* c = find(id);
    if (!c || !c->enabled) return;
    c->text.assign(text);
  }
  changed(id);
  postcontrol(id, dlgevent::deflt);
}

void dialog::userstep(int id, int value) {
  if (dropped(id)) return;
  {
    std::lock_guard lk(m_);
    ctlstate* c = find(id);
    if (!c || !c->enabled) return;
    // Clamped between the smaller and the larger bound, so a reversed range works: lo 10, hi 0 and
    // value 15 give 10.
    c->value = std::clamp(value, std::min(c->lo, c->hi), std::max(c->lo, c->hi));
  }
  changed(id);
  postcontrol(id, dlgevent::deflt);
}

bool dialog::userselect(int id, int index) {
  if (dropped(id)) return false;
  ctlkind kind;
  {
    std::lock_guard lk(m_);
    const ctlstate* c = find(id);
    if (!c || !c->enabled) return false;
    kind = t_.controls[c->index].kind;
    // A tab control with pages counts its pages, otherwise its entries; tabs start at 1, while
    // combo and list boxes allow 0. With 3 pages, 1 to 3 pass and the current tab returns false.
    const int n = static_cast<int>(kind == ctlkind::tab && !c->pages.empty() ? c->pages.size() : c->items.size());
    const int lowest = kind == ctlkind::tab ? 1 : 0;
    if ((kind != ctlkind::combo && kind != ctlkind::list && kind != ctlkind::tab) || index < lowest ||
        index > n || index == c->value) {
      return false;
    }
  }
  if (kind == ctlkind::tab) {
    auto v = vetoes_.find(id);
    // The veto runs outside m_ on the calling thread, and only after the range check passed.
    if (v != vetoes_.end() && v->second && !v->second(index)) return false;
  }
  update(id, [&](ctlstate& c) { select(c, index); });
  showpage(id);
  postcontrol(id, dlgevent::deflt);
  return true;
}

void dialog::usermousedown() {
  if (userblocked()) return;
  message m;
  m.kind = msgkind::mousedown;
  m.target = this;
  post(m);
}

void dialog::userfocus(int id, dlgevent ev) {
  if (dropped(id)) return;
  {
    std::lock_guard lk(m_);
    if (!find(id)) return;
  }
  postcontrol(id, ev);
}

void dialog::userclose() {
  if (userblocked()) return;
  message m;
  m.kind = msgkind::command;
  // Being a command and not a control message, it goes past filter to the program's own handling.
  m.id = idcancel;
  post(m);
}

int dialog::listen(std::function<void(int id)> fn) {
  std::lock_guard lk(lm_);
  // Tokens count up from 1 and are never reused within a dialog.
  int token = nexttoken_++;
  listeners_.emplace(token, std::move(fn));
  return token;
}

void dialog::unlisten(int token) {
  // Waits while another thread's listeners run, as they hold lm_; an unknown token is ignored.
  std::lock_guard lk(lm_);
  listeners_.erase(token);
}

}  // namespace ostrel
