// The windows built from descriptions: one builder and one window procedure
// for every top-level window. The kit knows no window of any program; a
// program hands it descriptions and the handlers in their rows. A program
// that opens windows also finds them in the registry and runs the event
// loop, so this header brings those two headers along.
#pragma once

#include <cstddef>

#include "platform/win32.h"
#include "ui/event_delivery.h"
#include "ui/icons.h"
#include "ui/window_desc.h"
#include "ui/window_registry.h"

namespace afk {

// The most controls a window holds; a longer table opens no window.
constexpr std::size_t kMaxControls = 16;

// Opens the window that `desc` describes, or brings it up when it is open
// already (restored when minimised, else activated). False when the window
// system refuses the window or one of its controls, when the registry is
// full, or after ShutdownWindows.
bool OpenWindow(const WindowDesc& desc);

// The window of a control, by its index in its window's description;
// nullptr while that window is not open.
HWND ControlWindow(const WindowDesc& desc, int control);

// The end of the run: delivery suspended for good, no window opens any
// more, and the icons held are destroyed.
void ShutdownWindows();

// For the event loop: the keys a window of the kit handles itself (Escape,
// Tab, Shift+Tab), before the focused control sees them. True when `msg`
// was one of them and is handled.
bool HandleWindowKeyboard(const MSG& msg);

}  // namespace afk
