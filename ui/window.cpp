#include "ui/window.h"

#include <vector>

#include "platform/object_count.h"
#include "platform/window_class.h"
#include "ui/controls.h"
#include "ui/event_delivery.h"
#include "ui/keyboard_keys.h"
#include "ui/timer.h"
#include "ui/window_registry.h"

namespace afk {

namespace {

const char kWindowClass[] = "QuolmarWindow";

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

}  // namespace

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

namespace {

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

void ShutdownWindows() {
  SuspendEventDelivery();  // for good
  CloseRegistry();
}

}  // namespace afk
