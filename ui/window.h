// The windows built from descriptions, and the registry of the open ones,
// keyed by their description: one window per description at a time. The
// kit knows no window of any program; a program hands it descriptions and
// the handlers in their rows.
#pragma once

#include "platform/win32.h"
#include "ui/icons.h"
#include "ui/window_desc.h"

namespace afk {

// Opens the window that `desc` describes, or brings it up when it is open
// already (restored when minimised, else activated). False when the window
// system refuses the window or one of its controls, when the registry is
// full, or after ShutdownWindows.
bool OpenWindow(const WindowDesc& desc);

// The live window of a description; nullptr while it is not open.
HWND LiveWindow(const WindowDesc& desc);

// The description of an open top-level window; nullptr when it is no window
// of the registry.
const WindowDesc* DescOfWindow(HWND topLevel);

// The window of a control, by its index in its window's description;
// nullptr while that window is not open.
HWND ControlWindow(const WindowDesc& desc, int control);

// The icons loaded for a description's window at its first opening, kept
// until ShutdownWindows; null slots before that.
IconPair HeldIcons(const WindowDesc& desc);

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
