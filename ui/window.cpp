#include "ui/window.h"

#include <vector>

#include "platform/object_count.h"
#include "platform/window_class.h"
#include "ui/controls.h"
#include "ui/keyboard_keys.h"
#include "ui/timer.h"

namespace afk {

namespace {

const char kWindowClass[] = "QuolmarWindow";

// The most controls a window holds.
constexpr std::size_t kMaxControls = 16;

// ---- One window ----

// Everything a top-level window knows, reached from its window.
struct WindowState {
  const WindowDesc* desc;
  HWND controls[kMaxControls];  // in creation order
  std::size_t controlCount;     // created so far
  HWND rememberedFocus;         // the focused control when last deactivated
};

WindowState* StateOf(HWND hwnd) {
  return reinterpret_cast<WindowState*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
}

// ---- Event delivery ----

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

// The last window to go ends the loop, once it has started.
void EndEventLoop() {
  if (delivery.loopRunning) PostQuitMessage(0);
}

enum class ControlEvent { Click, Tick };

// Calls the handler in the control's row, unless delivery is suspended.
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

// ---- Focus and keys ----

bool IsEligible(HWND control) {
  return control != nullptr && IsWindowVisible(control) && IsWindowEnabled(control) &&
         (GetWindowLongPtrA(control, GWL_STYLE) & WS_TABSTOP);
}

int IndexOfControl(const WindowState& state, HWND control) {
  for (std::size_t i = 0; i < state.controlCount; ++i) {
    if (state.controls[i] == control) return static_cast<int>(i);
  }
  return -1;
}

// Moves the focus to the next (or previous) eligible control in tab order.
void MoveFocus(const WindowState& state, bool backward) {
  std::vector<bool> eligible(state.controlCount);
  for (std::size_t i = 0; i < state.controlCount; ++i) eligible[i] = IsEligible(state.controls[i]);
  const int next = NextTabStop(eligible, IndexOfControl(state, GetFocus()), backward);
  if (next >= 0) SetFocus(state.controls[next]);
}

// Escape and Tab are handled here, by hand, rather than by IsDialogMessage:
// that would also turn Enter into a click of the control with identifier
// IDOK, 1, which is the first row of a table (the main window's Start).
bool HandleWindowKeyboard(const MSG& msg) {
  if (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN) return false;
  if (msg.hwnd == nullptr || !IsWindowEnabled(msg.hwnd)) return false;
  HWND top = GetAncestor(msg.hwnd, GA_ROOT);
  if (DescOfWindow(top) == nullptr) return false;
  WindowState* state = StateOf(top);
  if (state == nullptr) return false;

  const int code = KeyCode(static_cast<int>(msg.wParam), GetKeyState(VK_CONTROL) < 0,
                           GetKeyState(VK_SHIFT) < 0, GetKeyState(VK_MENU) < 0);
  switch (ClassifyKey(code)) {
    case KeyAction::Close:
      SendMessageA(top, WM_CLOSE, 0, 0);
      return true;
    case KeyAction::NextControl:
      MoveFocus(*state, false);
      return true;
    case KeyAction::PrevControl:
      MoveFocus(*state, true);
      return true;
    case KeyAction::PassOn:
      break;
  }
  return false;
}

// One message, as the event loop handles it: first the keyboard handling of
// the window it is addressed to, then translation and dispatch.
void HandleMessage(MSG& msg) {
  if (HandleWindowKeyboard(msg)) return;
  TranslateMessage(&msg);
  DispatchMessageA(&msg);
}

// ---- The window procedure ----

void OnPaint(HWND hwnd) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  // The class has no background brush: the face is painted here.
  FillRect(dc, &ps.rcPaint, FaceBrush());
  EndPaint(hwnd, &ps);
}

void OnCommand(const WindowState& state, HWND control, UINT notification) {
  if (control == nullptr || notification != BN_CLICKED) return;
  DeliverEvent(*state.desc, ControlIndex(GetDlgCtrlID(control)), ControlEvent::Click);
}

void OnTimerTick(const WindowState& state, HWND timer) {
  DeliverEvent(*state.desc, ControlIndex(GetDlgCtrlID(timer)), ControlEvent::Tick);
}

void OnSetFocus(WindowState& state) {
  HWND remembered = state.rememberedFocus;
  state.rememberedFocus = nullptr;
  if (remembered != nullptr && IsWindow(remembered) && IndexOfControl(state, remembered) >= 0) {
    SetFocus(remembered);
    return;
  }
  for (std::size_t i = 0; i < state.controlCount; ++i) {
    if (IsEligible(state.controls[i])) {
      SetFocus(state.controls[i]);
      return;
    }
  }
}

void OnActivate(WindowState& state, HWND hwnd, UINT activation) {
  if (activation != WA_INACTIVE) return;
  HWND focus = GetFocus();
  if (focus != nullptr && IsChild(hwnd, focus)) state.rememberedFocus = focus;
}

// The window makes its own state on WM_NCCREATE, from the description that
// the builder hands it, and frees it on WM_NCDESTROY: so the state has
// exactly one owner whatever step of the creation fails.
void OnNcCreate(HWND hwnd, const CREATESTRUCTA& create) {
  const auto* desc = static_cast<const WindowDesc*>(create.lpCreateParams);
  auto* state = new WindowState{desc, {}, 0, nullptr};
  SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state));
}

void OnNcDestroy(HWND hwnd, WindowState* state) {
  SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
  delete state;
  NoteDestroyed(CountedObject::Window);
  NoteWindowGone(hwnd);
  if (!AnyWindowOpen()) EndEventLoop();  // the last window to go ends the loop
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) OnNcCreate(hwnd, *reinterpret_cast<CREATESTRUCTA*>(lParam));
  WindowState* state = StateOf(hwnd);
  if (state == nullptr) return DefWindowProcA(hwnd, message, wParam, lParam);

  switch (message) {
    case WM_PAINT:
      OnPaint(hwnd);
      return 0;
    case WM_COMMAND:
      if (HIWORD(wParam) == BN_CLICKED && DeferWhileBusy(hwnd, message, wParam, lParam)) return 0;
      OnCommand(*state, reinterpret_cast<HWND>(lParam), HIWORD(wParam));
      return 0;
    case kTimerTickMessage:
      if (DeferWhileBusy(hwnd, message, wParam, lParam)) return 0;
      OnTimerTick(*state, reinterpret_cast<HWND>(lParam));
      return 0;
    case WM_CTLCOLOREDIT:
      return ReflectEditColors(reinterpret_cast<HWND>(lParam), reinterpret_cast<HDC>(wParam));
    case WM_SETFOCUS:
      OnSetFocus(*state);
      return 0;
    case WM_ACTIVATE:
      OnActivate(*state, hwnd, LOWORD(wParam));
      break;  // the default activation gives the window the focus
    case WM_NCDESTROY:
      OnNcDestroy(hwnd, state);
      return 0;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

// ---- The builder ----

// GWLP_USERDATA of a window of this class holds its WindowState, from
// WM_NCCREATE to WM_NCDESTROY, and 0 outside them.
bool RegisterWindowClass() {
  return RegisterToolClass(kWindowClass, CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS, WindowProc);
}

HWND CreateControl(HWND parent, int index, const ControlRow& row) {
  const int id = ControlId(index);
  switch (row.kind) {
    case ControlKind::Label: return CreateLabel(parent, id, row);
    case ControlKind::EditBox: return CreateEditBox(parent, id, row);
    case ControlKind::Button: return CreateButton(parent, id, row);
    case ControlKind::Timer: return CreateTimer(parent, id, row);
  }
  return nullptr;
}

// Builds a window and all its controls from its description, hidden.
// nullptr when the window system refuses the window or any control; the
// partly built window is destroyed then.
HWND BuildWindow(const WindowDesc& desc, const IconPair& icons) {
  if (!RegisterWindowClass() || !RegisterControlClasses() || !RegisterTimerClass()) return nullptr;

  // A table longer than the state holds cannot be built.
  if (desc.controlCount > kMaxControls) return nullptr;

  const Point at = CentredPosition(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
                                   desc.outerWidth, desc.outerHeight);
  HWND hwnd = CreateWindowExA(0, kWindowClass, desc.title, WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN,
                              at.x, at.y, desc.outerWidth, desc.outerHeight, nullptr, nullptr,
                              GetModuleHandleA(nullptr), const_cast<WindowDesc*>(&desc));
  if (hwnd == nullptr) return nullptr;
  NoteCreated(CountedObject::Window);
  WindowState* state = StateOf(hwnd);

  RECT outer;
  if (!GetWindowRect(hwnd, &outer) || outer.right - outer.left != desc.outerWidth ||
      outer.bottom - outer.top != desc.outerHeight) {
    MoveWindow(hwnd, at.x, at.y, desc.outerWidth, desc.outerHeight, TRUE);
  }

  SendMessageA(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icons.big));
  SendMessageA(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icons.small));
  SendMessageA(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), TRUE);

  for (std::size_t i = 0; i < desc.controlCount; ++i) {
    HWND control = CreateControl(hwnd, static_cast<int>(i), desc.controls[i]);
    if (control == nullptr) {
      DestroyWindow(hwnd);
      return nullptr;
    }
    state->controls[state->controlCount++] = control;
  }

  // Stacking is the reverse of creation order: the last control on top, so
  // each edit box lies above the label it sits in.
  HWND above = HWND_TOP;
  for (std::size_t i = state->controlCount; i-- > 0;) {
    SetWindowPos(state->controls[i], above, 0, 0, 0, 0, SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
    above = state->controls[i];
  }

  for (std::size_t i = 0; i < desc.controlCount; ++i) {
    ShowWindow(state->controls[i], (desc.controls[i].flags & kVisible) ? SW_SHOWNA : SW_HIDE);
  }
  return hwnd;
}

}  // namespace

bool OpenWindow(const WindowDesc& desc) {
  if (BringUpWindow(desc)) return true;
  if (RegistryClosed()) return false;

  // Two rounds of the waiting messages surround the build. The first: what
  // was waiting before this call (a click, a tick) came first, and its
  // handlers run now, so that the second round drops only what arrives
  // during the build. One of them may have been a second click that opened
  // this very window. A round takes one tick of each timer, so it ends
  // however long the ticks' handlers take, and the window opens about as
  // soon while the timers run as while they are stopped.
  ProcessWaitingMessages();
  if (BringUpWindow(desc)) return true;
  IconPair icons;
  if (!AdmitWindow(desc, &icons)) return false;

  // The second: while the window is built, and until the messages its
  // building left in the queue are handled, no handler runs. Creating a
  // window sends and posts messages of its own and lets input arrive, and a
  // click or tick taken then would act on a window only half there; those
  // events are dropped, not kept for later. Every other message still
  // reaches its window.
  SuspendEventDelivery();
  HWND hwnd = BuildWindow(desc, icons);
  if (hwnd == nullptr) {
    ResumeEventDelivery();
    return false;
  }
  NoteWindowOpen(desc, hwnd);
  ProcessWaitingMessages();
  ResumeEventDelivery();

  ShowWindow(hwnd, SW_SHOW);
  return true;
}

HWND ControlWindow(const WindowDesc& desc, int control) {
  HWND hwnd = LiveWindow(desc);
  const WindowState* state = hwnd != nullptr ? StateOf(hwnd) : nullptr;
  if (state == nullptr || control < 0 || static_cast<std::size_t>(control) >= state->controlCount) {
    return nullptr;
  }
  return state->controls[control];
}

void SuspendEventDelivery() { ++delivery.suspendCount; }
void ResumeEventDelivery() { --delivery.suspendCount; }
bool EventDeliverySuspended() { return delivery.suspendCount > 0; }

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

void ShutdownWindows() {
  SuspendEventDelivery();  // for good
  CloseRegistry();
}

}  // namespace afk
