// The control kinds Label (a text window that draws itself), EditBox (the
// system EDIT control) and Button (the system BUTTON control); the Timer kind
// is in ui/timer.h. What they share with the window that holds them.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "platform/win32.h"
#include "ui/window_desc.h"

namespace afk {

// Private messages between a control of the kit and its parent window,
// above WM_APP: the edit box is a subclassed system control, and the
// system's own messages of that class take the WM_USER range.
//   kReflectedCtlColorEdit: WM_CTLCOLOREDIT, handed back by the parent to
//     the edit box that asked, which owns its colours and its brush.
//   kTimerTickMessage: sent by a timer to its parent on each WM_TIMER,
//     lParam the timer's window.
constexpr UINT kReflectedCtlColorEdit = WM_APP + 1;
constexpr UINT kTimerTickMessage = WM_APP + 2;

// A control's child-window identifier as CreateWindowExA takes it.
inline HMENU ChildId(int id) { return reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)); }

// The button face colour's own system brush, in the form FillRect takes:
// the colour's index plus one. It follows a change of the system colours at
// once and is never created or deleted.
inline HBRUSH FaceBrush() { return reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1)); }

bool RegisterControlClasses();

// Each creates the control hidden, as a child of `parent` with identifier
// `id`; nullptr when the window system refuses it.
HWND CreateLabel(HWND parent, int id, const ControlRow& row);
HWND CreateEditBox(HWND parent, int id, const ControlRow& row);
HWND CreateButton(HWND parent, int id, const ControlRow& row);

// WM_CTLCOLOREDIT of the parent: the colours and brush of the edit box that asked.
LRESULT ReflectEditColors(HWND edit, HDC dc);

// A copy of a window's text, taken at one moment.
struct TextCopy {
  std::unique_ptr<char[]> bytes;  // the text and a terminating NUL
  std::size_t size;
  std::string_view view() const { return std::string_view(bytes.get(), size); }
};

// A fresh copy of an edit box's text. When no memory can be had for it the
// process ends through the fatal report.
TextCopy EditBoxText(HWND edit);

// Enables or disables a button (its window); nothing for a null button.
void EnableButton(HWND button, bool enabled);

}  // namespace afk
