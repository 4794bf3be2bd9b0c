// The event loop, its rounds of waiting messages, and the delivery of a
// control's click or tick to the handler in its row. One thread runs it all.
#pragma once

#include "platform/win32.h"
#include "ui/window_desc.h"

namespace afk {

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

// ---- For the window procedure of the kit ----

enum class ControlEvent { Click, Tick };

// Calls the handler in the control's row, unless delivery is suspended.
void DeliverEvent(const WindowDesc& desc, int control, ControlEvent event);

// True when a click or tick that reaches a window while a handler runs has
// been posted back to it, to be taken after that handler; false when it is
// to be handled now.
bool DeferWhileBusy(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// The last window is gone: ends the event loop, if it has started.
void EndEventLoop();

}  // namespace afk
