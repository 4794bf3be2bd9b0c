// The builder and the one window procedure of the tool's top-level windows.
#pragma once

#include "app/app_shell.h"
#include "platform/win32.h"
#include "ui/icons.h"
#include "ui/window_desc.h"

namespace afk {

// Builds a window and all its controls from its description, hidden.
// nullptr when the window system refuses the window or any control; the
// partly built window is destroyed then.
HWND BuildWindow(WindowId window, const WindowDesc& desc, const IconPair& icons);

// The window of a control of a top-level window of the tool, by its index
// in the description; nullptr when there is none.
HWND WindowControl(HWND topLevel, int control);

// The keyboard handling of the tool's windows, offered every message before
// it is dispatched. True when it consumed the message.
bool HandleWindowKeyboard(const MSG& msg);

}  // namespace afk
