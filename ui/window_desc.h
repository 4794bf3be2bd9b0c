// Windows described as data: a title, an outer size and a const table of
// controls. One builder (ui/window.cpp) creates every control from such a
// table. Nothing here needs the window system, so the orders derived from
// the tables are unit-tested natively.
#pragma once

#include <cstddef>
#include <vector>

namespace afk {

// A handler takes nothing and returns nothing; it is bound to one control event.
using Handler = void (*)();

enum class ControlKind { Label, EditBox, Button, Timer };

// Initial flags of a control.
enum ControlFlag : unsigned {
  kVisible = 1u << 0,
  kDisabled = 1u << 1,
  kTabStop = 1u << 2,
  kWordWrap = 1u << 3,  // labels only: wrap the text at the label's width
};

struct ControlRow {
  const char* name;  // identifies the control; never shown
  ControlKind kind;
  int left, top;     // client pixels of the window
  int width, height; // the control's window, border included
  const char* text;  // nullptr for none
  unsigned flags;
  Handler handler;   // a button's click or a timer's tick; nullptr for none
};

enum class WindowIcon {
  OwnIconSet,    // the window's own icon images: an RCDATA resource in ICO format
  ProgramIcon,   // an icon group resource, loaded at 32 and 16 pixels
};

struct WindowDesc {
  const char* title;
  int outerWidth, outerHeight;
  WindowIcon icon;
  const char* iconResource;    // the icons' resource in the executable
  const ControlRow* controls;  // in creation order
  std::size_t controlCount;
};

// A control's child-window identifier is its index in the table plus one,
// so that a WM_COMMAND or a tick names its row; 0 would be no identifier.
constexpr int ControlId(int index) { return index + 1; }
constexpr int ControlIndex(int id) { return id - 1; }

// The next control to take the focus on Tab (or Shift+Tab when backward),
// among the controls whose eligible[i] is true, in creation order, wrapping
// from the last to the first. `current` is the focused control's index, or
// -1 when the focus is on none of them. Returns -1 when none is eligible.
int NextTabStop(const std::vector<bool>& eligible, int current, bool backward);

// Left and top of a window of the given outer size centred on a screen:
// whole-number divisions that truncate toward zero.
struct Point { int x, y; };
Point CentredPosition(int screenWidth, int screenHeight, int outerWidth, int outerHeight);

}  // namespace afk
