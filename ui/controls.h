// The control kinds of the tool's windows: Label (a text window that draws
// itself), EditBox (the system EDIT control) and Button (the system BUTTON
// control). The Timer kind lives with the auto-play engine.
#pragma once

#include <string>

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

// A fresh copy of an edit box's text. When no memory can be had for it the
// process ends through the fatal report.
std::string EditBoxText(HWND edit);

// A button's disabled flag, mirrored in the enabled state of its window.
void SetButtonDisabled(HWND button, bool disabled);

}  // namespace afk
