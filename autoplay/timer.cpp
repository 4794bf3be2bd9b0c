#include "autoplay/timer.h"

#include "app/app_shell.h"
#include "platform/object_count.h"
#include "platform/window_class.h"

namespace afk {

namespace {

const char kTimerClass[] = "QuolmarTimer";

struct TimerState {
  PeriodMs period;
  bool running;  // from SetTimer until the matching KillTimer
};

TimerState* TimerStateOf(HWND timer) {
  return reinterpret_cast<TimerState*>(GetWindowLongPtrA(timer, GWLP_USERDATA));
}

void Start(HWND hwnd, TimerState& state) {
  // A failing SetTimer is not noticed (only a counting build looks at the
  // result): the timer then never ticks, and the next KillTimer on it is harmless.
  if (SetTimer(hwnd, kTimerId, static_cast<UINT>(state.period), nullptr)) NoteCreated(CountedObject::Timer);
  state.running = true;
}

void Stop(HWND hwnd, TimerState& state) {
  if (state.running && KillTimer(hwnd, kTimerId)) NoteDestroyed(CountedObject::Timer);
  state.running = false;
}

// The tick goes to the handler bound to this timer in its window's table.
// Every WM_TIMER counts, even one that was already waiting when the timer
// was stopped.
void OnTimer(HWND hwnd) {
  WindowId window;
  if (FindWindowId(GetParent(hwnd), &window)) {
    DeliverEvent(window, GetDlgCtrlID(hwnd) - 1, ControlEvent::Tick);
  }
}

LRESULT CALLBACK TimerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCCREATE: {
      // The initial period comes as the creation parameter.
      auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
      const auto period = static_cast<PeriodMs>(reinterpret_cast<INT_PTR>(create->lpCreateParams));
      auto* state = new TimerState{period > 0 ? period : 0, false};
      SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state));
      break;
    }
    case WM_CREATE: {
      const LRESULT result = DefWindowProcA(hwnd, message, wParam, lParam);
      TimerState* state = TimerStateOf(hwnd);
      if (state != nullptr && state->period > 0) Start(hwnd, *state);
      return result;
    }
    case WM_TIMER: {
      const LRESULT result = DefWindowProcA(hwnd, message, wParam, lParam);
      OnTimer(hwnd);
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

bool RegisterTimerClass() {
  return RegisterToolClass(kTimerClass, CS_DBLCLKS, TimerProc);
}

HWND CreateTimer(HWND parent, int id, const ControlRow& row) {
  // Every timer of the tool's windows starts stopped.
  const PeriodMs initialPeriod = 0;
  HWND timer = CreateWindowExA(0, kTimerClass, nullptr, WS_CHILD | WS_CLIPSIBLINGS, row.left, row.top,
                               row.width, row.height, parent,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                               GetModuleHandleA(nullptr), reinterpret_cast<void*>(static_cast<INT_PTR>(initialPeriod)));
  if (timer) NoteCreated(CountedObject::Window);
  return timer;
}

void SetPeriod(HWND timer, PeriodMs period) {
  TimerState* state = TimerStateOf(timer);
  if (state == nullptr) return;
  if (period < 0) period = 0;
  if (period == state->period) return;
  state->period = period;
  Stop(timer, *state);
  if (period > 0) Start(timer, *state);
}

PeriodMs TimerPeriod(HWND timer) {
  const TimerState* state = TimerStateOf(timer);
  return state != nullptr ? state->period : 0;
}

bool TimerRunning(HWND timer) {
  const TimerState* state = TimerStateOf(timer);
  return state != nullptr && state->running;
}

}  // namespace afk
