// The registry of open windows, keyed by their description: one window per
// description at a time, and the icons loaded for each description's window.
#pragma once

#include <cstddef>

#include "platform/win32.h"
#include "ui/icons.h"
#include "ui/window_desc.h"

namespace afk {

// The live window of a description; nullptr while it is not open.
HWND LiveWindow(const WindowDesc& desc);

// The description of an open top-level window; nullptr when it is no window
// of the registry.
const WindowDesc* DescOfWindow(HWND topLevel);

// The icons loaded for a description's window at its first opening, kept
// until ShutdownWindows; null slots before that.
IconPair HeldIcons(const WindowDesc& desc);

// ---- For the builder and the event loop of the kit ----

// The most descriptions the registry keeps a window for.
constexpr std::size_t kMaxWindows = 4;

// Brings up the description's window when it is open (restored when
// minimised, else activated) and answers true; false when it is not open.
bool BringUpWindow(const WindowDesc& desc);

// Takes the description in at its first opening and, while its window holds
// no icon, loads the icons (so a load that failed is tried again at the next
// opening). `icons` receives the ones to build the window with, held until
// CloseRegistry. False, with `icons` untouched, when the registry is full.
bool AdmitWindow(const WindowDesc& desc, IconPair* icons);

// The description's window is built: `hwnd` is its live window from here on.
void NoteWindowOpen(const WindowDesc& desc, HWND hwnd);

// The last step of a window's destruction: from here on it is no live window.
void NoteWindowGone(HWND hwnd);

bool AnyWindowOpen();

// After CloseRegistry no window opens, and the icons held are destroyed.
bool RegistryClosed();
void CloseRegistry();

}  // namespace afk
