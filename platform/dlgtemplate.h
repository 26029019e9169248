// Dialog templates: the layout of a dialog as our resource files give it.
//
// A template is text, one statement a line; '#' starts a comment line, words are separated by
// blanks, a text in double quotes may hold blanks (write "" for a quote inside it):
//
//   dialog 101                           resource number (first statement)
//   size 381 276                         width and height in dialog units
//   caption "  Ostrel 0.26          beta"
//   font "MS Shell Dlg 2" 8
//   style popup caption sysmenu minimizebox modalframe
//   icon 103
//   <kind> <id> <x> <y> <w> <h> "<caption>" [style words] [range=<lo>,<hi>]
//   items <id> "<entry>" ...             entries of a combo box, list box or tab control declared
//                                        above (may be given in several statements)
//
// Control kinds: static, group, edit, button, checkbox, radio, updown, progress, slider, combo,
// list, tab. Id -1 marks an unnumbered control (labels, frames). Positions are dialog units from
// the top left corner. The style word "group" starts a group of controls, which runs to the next
// control with that style (from the first control when none has it before); the radio buttons of a
// group are one choice, whatever other controls stand between them. A static with the style word
// "wrap" breaks a text longer than its width into lines at its blanks, and within a word too long
// for a line; with "flow" as well, the text's own line feeds stand only while each of its lines
// fits the width, else they count as blanks (the label lays the whole text out over its lines);
// with "scroll" as well, a text of more lines than the static has room for gets a vertical scroll
// bar, so that it can be read whole.
// A static with the style word "path" shows a text too long for its width shortened in the middle:
// its first five characters, "..." and as much of its end as fits.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

enum class ctlkind {
  statictext, group, edit, button, checkbox, radio, updown, progress, slider, combo, list, tab
};

struct ctltemplate {
  ctlkind kind = ctlkind::statictext;
  int id = -1;
  int x = 0, y = 0, w = 0, h = 0;
  std::string caption;
  std::vector<std::string> style;
  int lo = 0, hi = 0;  // range of up-down controls, sliders and progress bars
  std::vector<std::string> items;  // entries of combo boxes, list boxes and tab controls
  bool hasstyle(std::string_view s) const;
};

struct dlgtemplate {
  int id = 0;
  int w = 0, h = 0;
  std::string caption;
  std::string font;
  int fontsize = 0;
  std::vector<std::string> style;
  int icon = 0;
  std::vector<ctltemplate> controls;
};

// Parses a template; nothing (and a message naming the line in `error`) when it is malformed.
std::optional<dlgtemplate> parsetemplate(std::string_view text, std::string* error = nullptr);

// A program's dialog resources: template texts built into the program.
struct resource {
  const char* name;       // the resource file's name, for messages
  std::string_view text;  // the template
};

// The template of dialog `id` among `res`; nothing when no valid template has that number.
std::optional<dlgtemplate> findtemplate(std::span<const resource> res, int id);

}  // namespace ostrel
