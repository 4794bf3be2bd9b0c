// The windows built from descriptions: one builder and one window procedure
// for every top-level window. The kit knows no window of any program; a
// program hands it descriptions and the handlers in their rows, and finds
// its open windows in the registry, declared with the windows here, since
// no program has use of one without the other.
#pragma once

#include "platform/win32.h"
#include "ui/icons.h"
#include "ui/window_desc.h"
#include "ui/window_registry.h"

namespace afk {

// Opens the window that `desc` describes, or brings it up when it is open
// already (restored when minimised, else activated). False when the window
// system refuses the window or one of its controls, when the registry is
// full, or after ShutdownWindows.
bool OpenWindow(const WindowDesc& desc);

// The window of a control, by its index in its window's description;
// nullptr while that window is not open.
HWND ControlWindow(const WindowDesc& desc, int control);

// Event delivery: a click or a tick reaches the handler in its control's row
// only while no one has it suspended. A handler suspends it around a modal
// step (a message box takes messages while it is up); suspensions nest.
void SuspendEventDelivery();
void ResumeEventDelivery();
bool EventDeliverySuspended();

// Handles the messages until the last window of the registry is gone; at
// once when none is open.
void RunEventLoop();

// Handles the messages already waiting, one by one as the event loop does,
// without waiting for more; leaves a quit message in the queue and, while
// event delivery is on, a timer's second WM_TIMER of the round, so that the
// round ends even while a timer's handler takes longer than its period.
void ProcessWaitingMessages();

// The end of the run: delivery suspended for good, no window opens any
// more, and the icons held are destroyed.
void ShutdownWindows();

}  // namespace afk
