// The reference for the processor time of pressing keys: one hidden window
// with two window-system timers, each pressing one key (down, then up, with
// keybd_event) on every tick, as the tool's attack and pick-up timers do.
//
// Usage: minimal_presser.exe PERIOD_A_MS PERIOD_SPACE_MS
// Runs until its window is closed (WM_CLOSE to class "BenchMinimalPresser").
#include <windows.h>

#include <cstdlib>

namespace {

constexpr UINT_PTR kTimerA = 1;
constexpr UINT_PTR kTimerSpace = 2;

void Press(BYTE vk) {
  keybd_event(vk, 0, 0, 0);
  keybd_event(vk, 0, KEYEVENTF_KEYUP, 0);
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_TIMER:
      Press(wParam == kTimerA ? 'A' : VK_SPACE);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
  char* rest = commandLine;
  const long periodA = std::strtol(rest, &rest, 10);
  const long periodSpace = std::strtol(rest, &rest, 10);
  if (periodA <= 0 || periodSpace <= 0) return 2;

  WNDCLASSA wc = {};
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = instance;
  wc.lpszClassName = "BenchMinimalPresser";
  if (!RegisterClassA(&wc)) return 1;
  // Never shown: a hidden top-level window, so that it can be found and closed.
  HWND hwnd = CreateWindowExA(0, wc.lpszClassName, "minimal presser", WS_OVERLAPPED, 0, 0, 0, 0, nullptr,
                              nullptr, instance, nullptr);
  if (hwnd == nullptr) return 1;
  SetTimer(hwnd, kTimerA, static_cast<UINT>(periodA), nullptr);
  SetTimer(hwnd, kTimerSpace, static_cast<UINT>(periodSpace), nullptr);
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
  return static_cast<int>(msg.wParam);
}
