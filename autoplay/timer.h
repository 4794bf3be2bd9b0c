// The Timer control kind: a hidden child window that owns one window-system
// timer and raises a tick for every WM_TIMER it receives.
#pragma once

#include "autoplay/rate_to_period.h"
#include "platform/win32.h"
#include "ui/window_desc.h"

namespace afk {

// Both timers use the same identifier; their own windows tell them apart.
constexpr UINT_PTR kTimerId = 1000;

bool RegisterTimerClass();

// Creates the timer's window hidden, stopped (period 0).
HWND CreateTimer(HWND parent, int id, const ControlRow& row);

// A negative period counts as 0, which stops the timer. The period already
// stored changes nothing, so a running timer keeps its phase; a new positive
// period starts the interval afresh from this call.
void SetPeriod(HWND timer, PeriodMs period);

PeriodMs TimerPeriod(HWND timer);
bool TimerRunning(HWND timer);

}  // namespace afk
