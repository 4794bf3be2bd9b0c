// The Timer control kind: a hidden child window that owns one window-system
// timer and tells its parent of every WM_TIMER it receives.
#pragma once

#include "platform/win32.h"
#include "ui/window_desc.h"

namespace afk {

// Each timer is a window of its own, not a timer of its parent window: its
// WM_TIMER then names its row by the window's control identifier, as a
// button's click does, and it dies with its parent without any bookkeeping.
// So every timer can use the same timer identifier.
constexpr UINT_PTR kTimerId = 1000;

bool RegisterTimerClass();

// Creates the timer's window hidden and stopped.
HWND CreateTimer(HWND parent, int id, const ControlRow& row);

// The period in milliseconds. A negative period counts as 0, which stops
// the timer. The period already stored changes nothing, so a running timer
// keeps its phase; a new positive period starts the interval afresh from
// this call.
void SetPeriod(HWND timer, int periodMs);

int TimerPeriod(HWND timer);
bool TimerRunning(HWND timer);

}  // namespace afk
