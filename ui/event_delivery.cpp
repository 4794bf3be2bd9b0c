#include "ui/event_delivery.h"

#include "ui/window.h"
#include "ui/window_registry.h"

namespace afk {

namespace {

// A timer, as its WM_TIMER names it.
struct RoundTimer {
  HWND hwnd;
  WPARAM id;
};
constexpr std::size_t kMaxRoundTimers = 2 * kMaxWindows * kMaxControls;

struct Delivery {
  // A count, not a flag, because suspensions nest: a message box of a
  // handler, the build of a window, the fatal report (which never resumes).
  int suspendCount;
  // Set when the event loop starts, never cleared: the last window to go
  // ends the loop, but a window closed before there is a loop (one that
  // failed to build, or opened by a program that runs no loop) leaves no
  // quit message behind.
  bool loopRunning;
  // Set while a handler runs, cleared while it has the waiting messages
  // handled (OpenWindow's rounds): see DeferWhileBusy.
  bool handlerBusy;
  // The rounds of waiting messages under way (ProcessWaitingMessages), and
  // the timers whose WM_TIMER they have taken. Rounds nest: a Help click
  // taken in a round opens a window, with rounds of its own. They share the
  // outermost round's timers; else each would take every timer's tick once
  // more, and where such a tick's key press clicks Help again (Space, on a
  // focused Help button) the nesting would never end.
  int roundDepth;
  RoundTimer roundTimers[kMaxRoundTimers];
  std::size_t roundTimerCount;
};

Delivery delivery;  // one thread: no lock

// True for a timer whose WM_TIMER the current round has taken.
bool TakenInRound(const MSG& timer) {
  for (std::size_t i = 0; i < delivery.roundTimerCount; ++i) {
    const RoundTimer& taken = delivery.roundTimers[i];
    if (taken.hwnd == timer.hwnd && taken.id == timer.wParam) return true;
  }
  return false;
}

// True once the current round has taken as many timers as it keeps.
bool RoundTimersFull() { return delivery.roundTimerCount == kMaxRoundTimers; }

void NoteTakenInRound(const MSG& timer) {
  if (!RoundTimersFull() && !TakenInRound(timer)) {
    delivery.roundTimers[delivery.roundTimerCount++] = {timer.hwnd, timer.wParam};
  }
}

// One message, as the event loop handles it: first the keyboard handling of
// the window it is addressed to, then translation and dispatch.
void HandleMessage(MSG& msg) {
  if (HandleWindowKeyboard(msg)) return;
  TranslateMessage(&msg);
  DispatchMessageA(&msg);
}

}  // namespace

void SuspendEventDelivery() { ++delivery.suspendCount; }
void ResumeEventDelivery() { --delivery.suspendCount; }
bool EventDeliverySuspended() { return delivery.suspendCount > 0; }

void DeliverEvent(const WindowDesc& desc, int control, ControlEvent event) {
  if (EventDeliverySuspended()) return;
  if (control < 0 || static_cast<std::size_t>(control) >= desc.controlCount) return;
  const ControlRow& row = desc.controls[control];
  // Each control binds at most one event: a button its click, a timer its tick.
  const bool bound = event == ControlEvent::Click ? row.kind == ControlKind::Button
                                                  : row.kind == ControlKind::Timer;
  if (!bound || row.handler == nullptr) return;
  const bool busy = delivery.handlerBusy;
  delivery.handlerBusy = true;
  row.handler();
  delivery.handlerBusy = busy;
}

// A handler runs to its end before the next event is taken. Yet the window
// system hands this thread the messages that other threads send it inside
// any call that waits for another thread, and under Wine the key press is
// such a call: it waits for the low-level keyboard hooks. A click or tick
// that arrives so, in the middle of a handler, is posted back and taken
// after it; run at once, its handler would come between the down and the up
// of a press, and could press keys of its own there. While delivery is
// suspended it is dropped as any other, and where it cannot be posted (the
// queue is full) it is delivered at once rather than lost.
bool DeferWhileBusy(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!delivery.handlerBusy || EventDeliverySuspended()) return false;
  return PostMessageA(hwnd, message, wParam, lParam) != FALSE;
}

void EndEventLoop() {
  if (delivery.loopRunning) PostQuitMessage(0);
}

void RunEventLoop() {
  delivery.loopRunning = true;
  if (!AnyWindowOpen()) return;
  MSG msg;
  // GetMessageA gives -1 only for an invalid window filter, and this loop
  // passes none; any value but 0 is a message to handle.
  while (GetMessageA(&msg, nullptr, 0, 0) != 0) HandleMessage(msg);
}

void ProcessWaitingMessages() {
  // A handler that asks for the waiting messages takes their events here.
  const bool busy = delivery.handlerBusy;
  delivery.handlerBusy = false;
  // The round takes what was waiting when it began, and the messages that
  // arrive while it runs, but not a timer's second WM_TIMER: the window
  // system makes one only when nothing else waits and the period has passed
  // again, so a timer whose handler takes longer than its period (a key
  // press, while the keyboard hooks are slow) would keep the queue from ever
  // running dry, and the round, and the handler that asked for it, would
  // never end. That tick stays in the queue for whoever takes messages next.
  // Once the round keeps as many timers as it can, it cannot tell a second
  // tick from a first, and so ends at the next tick of any timer.
  // While delivery is suspended a tick runs no handler and costs next to
  // nothing: then the round takes, and so drops, every tick, as it must
  // while a window is built.
  if (delivery.roundDepth++ == 0) delivery.roundTimerCount = 0;
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE) && msg.message != WM_QUIT) {
    if (msg.message == WM_TIMER && !EventDeliverySuspended() &&
        (RoundTimersFull() || TakenInRound(msg))) {
      break;
    }
    if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) break;
    if (msg.message == WM_QUIT) {  // arrived between the two peeks
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    if (msg.message == WM_TIMER) NoteTakenInRound(msg);
    HandleMessage(msg);
  }
  --delivery.roundDepth;
  delivery.handlerBusy = busy;
}

}  // namespace afk
