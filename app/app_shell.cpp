#include "app/app_shell.h"

#include "app/fatal_text.h"
#include "platform/fpu.h"
#include "ui/help_window.h"
#include "ui/main_window.h"
#include "ui/window.h"

namespace afk {

namespace {

WindowEntry& Entry(WindowId window) { return Shell().windows[static_cast<int>(window)]; }

bool IsOpen(WindowId window) {
  HWND hwnd = Entry(window).hwnd;
  return hwnd != nullptr && IsWindow(hwnd);
}

// An open window is restored when minimised, else activated; no second copy.
bool BringUp(WindowId window) {
  if (!IsOpen(window)) return false;
  HWND hwnd = Entry(window).hwnd;
  if (IsIconic(hwnd)) {
    ShowWindow(hwnd, SW_RESTORE);
  } else {
    SetActiveWindow(hwnd);
  }
  return true;
}

bool AnyWindowOpen() {
  return IsOpen(WindowId::Main) || IsOpen(WindowId::Help);
}

// One message, as the event loop handles it: first the keyboard handling of
// the program window it is addressed to, then translation and dispatch.
void HandleMessage(MSG& msg) {
  if (HandleWindowKeyboard(msg)) return;
  TranslateMessage(&msg);
  DispatchMessageA(&msg);
}

}  // namespace

void ProcessWaitingMessages() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE) && msg.message != WM_QUIT) {
    if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) break;
    if (msg.message == WM_QUIT) {  // arrived between the two peeks
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    HandleMessage(msg);
  }
}

AppShell& Shell() {
  // The descriptions are constant tables compiled into the program, so
  // making them available cannot fail.
  static AppShell shell = {
      {{&kMainWindow, nullptr, {nullptr, nullptr}}, {&kHelpWindow, nullptr, {nullptr, nullptr}}},
      0, false, nullptr};
  return shell;
}

void StartupRoutine() {}
void CleanupRoutine() {}

int ProgramEntry() {
  AppShell& shell = Shell();
  ResetFloatingPointUnit();
  StartupRoutine();
  shell.cleanupRoutine = CleanupRoutine;
  if (!OpenWindow(WindowId::Main)) ReportFatalError("载入启动窗口失败");
  RunEventLoop();
  return 0;
}

bool OpenWindow(WindowId window, HWND /*owner*/, bool /*modal*/) {
  AppShell& shell = Shell();
  WindowEntry& entry = Entry(window);
  if (BringUp(window)) return true;
  if (entry.desc == nullptr) return false;

  // Clicks and ticks that were already waiting are handled before the build.
  ProcessWaitingMessages();
  // One of them may have been a second click that opened this very window.
  if (BringUp(window)) return true;

  if (entry.icons.big == nullptr && entry.icons.small == nullptr) {
    entry.icons = LoadWindowIcons(entry.desc->icon);
  }

  ++shell.suspendCount;
  HWND hwnd = BuildWindow(window, *entry.desc, entry.icons);
  if (hwnd == nullptr) {
    --shell.suspendCount;
    return false;
  }
  entry.hwnd = hwnd;
  // Whatever arrived while the window was being built is dropped.
  ProcessWaitingMessages();
  --shell.suspendCount;

  ShowWindow(hwnd, SW_SHOW);
  return true;
}

void RunEventLoop() {
  Shell().loopRunning = true;
  if (!AnyWindowOpen()) return;
  MSG msg;
  // GetMessageA gives -1 only for an invalid window filter, and this loop
  // passes none; any value but 0 is a message to handle.
  while (GetMessageA(&msg, nullptr, 0, 0) != 0) HandleMessage(msg);
}

void DeliverEvent(WindowId window, int control, ControlEvent event) {
  AppShell& shell = Shell();
  if (shell.suspendCount > 0) return;
  const WindowDesc* desc = Entry(window).desc;
  if (desc == nullptr || control < 0 || static_cast<std::size_t>(control) >= desc->controlCount) return;
  const ControlRow& row = desc->controls[control];
  // Each control binds at most one event: a button its click, a timer its tick.
  const bool bound = event == ControlEvent::Click ? row.kind == ControlKind::Button
                                                  : row.kind == ControlKind::Timer;
  if (bound && row.handler != nullptr) row.handler();
}

void SuspendEventDelivery() { ++Shell().suspendCount; }
void ResumeEventDelivery() { --Shell().suspendCount; }

void ReportFatalError(const char* message, int errorNumber) {
  AppShell& shell = Shell();
  ++shell.suspendCount;  // for good: no handler runs from here on
  const FatalText text = ComposeFatalText(message != nullptr ? message : "", errorNumber);
  MessageBoxA(nullptr, text.c_str(), "错误", MB_OK | MB_ICONERROR);
  shell.cleanupRoutine = nullptr;
  Shutdown(-1);
  ExitProcess(static_cast<UINT>(-1));
}

void Shutdown(int /*exitCode*/) {
  AppShell& shell = Shell();
  ++shell.suspendCount;
  for (WindowEntry& entry : shell.windows) entry.desc = nullptr;
  if (shell.cleanupRoutine != nullptr) {
    void (*routine)() = shell.cleanupRoutine;
    shell.cleanupRoutine = nullptr;
    routine();
  }
  for (WindowEntry& entry : shell.windows) DestroyIconPair(entry.icons);
}

HWND ControlWindow(WindowId window, int control) {
  if (!IsOpen(window)) return nullptr;
  return WindowControl(Entry(window).hwnd, control);
}

bool FindWindowId(HWND topLevel, WindowId* window) {
  for (int i = 0; i < kWindowCount; ++i) {
    if (topLevel != nullptr && Shell().windows[i].hwnd == topLevel) {
      *window = static_cast<WindowId>(i);
      return true;
    }
  }
  return false;
}

void OnWindowDestroyed(WindowId window, HWND hwnd) {
  WindowEntry& entry = Entry(window);
  if (entry.hwnd == hwnd) entry.hwnd = nullptr;
  if (!AnyWindowOpen() && Shell().loopRunning) PostQuitMessage(0);
}

}  // namespace afk
