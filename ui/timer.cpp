#include "ui/timer.h"

#include "platform/object_count.h"
#include "platform/window_class.h"
#include "ui/controls.h"

namespace afk {

namespace {

const char kTimerClass[] = "QuolmarTimer";

struct TimerState {
  int periodMs;  // 0: stopped; above 0: running, since its SetTimer at this period
};

TimerState* TimerStateOf(HWND timer) {
  return reinterpret_cast<TimerState*>(GetWindowLongPtrA(timer, GWLP_USERDATA));
}

void Start(HWND hwnd, TimerState& state, int periodMs) {
  // A failing SetTimer is not noticed (only a counting build looks at the
  // result): the timer then never ticks, and the next KillTimer on it is harmless.
  if (SetTimer(hwnd, kTimerId, static_cast<UINT>(periodMs), nullptr)) NoteCreated(CountedObject::Timer);
  state.periodMs = periodMs;
}

void Stop(HWND hwnd, TimerState& state) {
  if (state.periodMs > 0 && KillTimer(hwnd, kTimerId)) NoteDestroyed(CountedObject::Timer);
  state.periodMs = 0;
}

LRESULT CALLBACK TimerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCCREATE:
      SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new TimerState{0}));
      break;
    case WM_TIMER: {
      const LRESULT result = DefWindowProcA(hwnd, message, wParam, lParam);
      // Every WM_TIMER is a tick, even one that was already waiting when the
      // timer was stopped.
      SendMessageA(GetParent(hwnd), kTimerTickMessage, 0, reinterpret_cast<LPARAM>(hwnd));
      return result;
    }
    case WM_DESTROY:
      if (TimerState* state = TimerStateOf(hwnd)) Stop(hwnd, *state);
      break;
    case WM_NCDESTROY:
      delete TimerStateOf(hwnd);
      SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
      NoteDestroyed(CountedObject::Window);
      break;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

}  // namespace

// GWLP_USERDATA of a timer holds its TimerState, from WM_NCCREATE to
// WM_NCDESTROY.
bool RegisterTimerClass() {
  return RegisterToolClass(kTimerClass, CS_DBLCLKS, TimerProc);
}

HWND CreateTimer(HWND parent, int id, const ControlRow& row) {
  HWND timer = CreateWindowExA(0, kTimerClass, nullptr, WS_CHILD | WS_CLIPSIBLINGS, row.left, row.top,
                               row.width, row.height, parent, ChildId(id), GetModuleHandleA(nullptr), nullptr);
  if (timer) NoteCreated(CountedObject::Window);
  return timer;
}

void SetPeriod(HWND timer, int periodMs) {
  TimerState* state = TimerStateOf(timer);
  if (state == nullptr) return;
  if (periodMs < 0) periodMs = 0;
  if (periodMs == state->periodMs) return;
  Stop(timer, *state);
  if (periodMs > 0) Start(timer, *state, periodMs);
}

int TimerPeriod(HWND timer) {
  const TimerState* state = TimerStateOf(timer);
  return state != nullptr ? state->periodMs : 0;
}

bool TimerRunning(HWND timer) {
  const TimerState* state = TimerStateOf(timer);
  return state != nullptr && state->periodMs > 0;
}

}  // namespace afk
