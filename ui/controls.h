// The control kinds of the tool's windows: Label (a text window that draws
// itself), EditBox (the system EDIT control) and Button (the system BUTTON
// control). The Timer kind lives with the auto-play engine.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "platform/win32.h"
#include "ui/window_desc.h"

namespace afk {

bool RegisterControlClasses();

// Each creates the control hidden, as a child of `parent` with identifier
// `id`; nullptr when the window system refuses it.
HWND CreateLabel(HWND parent, int id, const ControlRow& row);
HWND CreateEditBox(HWND parent, int id, const ControlRow& row);
HWND CreateButton(HWND parent, int id, const ControlRow& row);

// WM_CTLCOLOREDIT, handed back by the parent to the edit box that asked.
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

// A button's disabled flag, mirrored in the enabled state of its window.
void SetButtonDisabled(HWND button, bool disabled);

}  // namespace afk
