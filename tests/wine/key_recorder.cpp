// A small window that records the key presses reaching the system, for
// watching the tool at work from outside:
//
//   key_recorder record MILLISECONDS
//       shows its window, takes the foreground, records every key event for
//       that long through a low-level keyboard hook (and counts the key
//       messages its own window gets, as the focused window), then prints
//       a summary and a timeline to standard output and exits with 0.
//   key_recorder locate WINDOW-TITLE CONTROL-TEXT
//       prints "X Y", the screen point at the centre of the child window
//       with that text in the visible top-level window with that title, and
//       exits with 0; 1 when there is none.
//
// It knows nothing of the tool: it sees the keys as any program would.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Event {
  DWORD vk;
  DWORD scanCode;
  bool up;
  bool injected;
  DWORD time;  // the event's time stamp
};

const UINT_PTR kForegroundTimer = 1;
const UINT_PTR kEndTimer = 2;
const UINT_PTR kRepaintTimer = 3;

std::vector<Event> events;
DWORD recordStart = 0;       // when the hook went in
DWORD foregroundAt = 0;      // when the window became the foreground; 0 while it has not
int windowKeyDowns = 0;      // WM_KEYDOWN messages to the window
int windowKeyUps = 0;
HWND window = nullptr;

void Write(DWORD stream, const std::string& text) {
  DWORD written = 0;
  WriteFile(GetStdHandle(stream), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}
void Print(const std::string& text) { Write(STD_OUTPUT_HANDLE, text); }
void Complain(const std::string& text) { Write(STD_ERROR_HANDLE, "key recorder: " + text + "\n"); }

std::string KeyName(DWORD vk) {
  if (vk == 'A') return "A";
  if (vk == VK_SPACE) return "Space";
  char name[32];
  std::snprintf(name, sizeof name, "key 0x%02lX", static_cast<unsigned long>(vk));
  return name;
}

int Presses(DWORD vk) {
  int n = 0;
  for (const Event& e : events) n += e.vk == vk && !e.up;
  return n;
}

LRESULT CALLBACK KeyboardHook(int code, WPARAM message, LPARAM lParam) {
  if (code == HC_ACTION) {
    const auto* info = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
    events.push_back({info->vkCode, info->scanCode, message == WM_KEYUP || message == WM_SYSKEYUP,
                      (info->flags & LLKHF_INJECTED) != 0, info->time});
  }
  return CallNextHookEx(nullptr, code, message, lParam);
}

std::string Summary() {
  std::string text = "A pressed " + std::to_string(Presses('A')) + " times, Space pressed " +
                     std::to_string(Presses(VK_SPACE)) + " times";
  int others = 0;
  for (const Event& e : events) others += e.vk != 'A' && e.vk != VK_SPACE && !e.up;
  if (others > 0) text += ", other keys " + std::to_string(others) + " times";
  return text;
}

void PrintReport(DWORD recordedMs) {
  std::string out = "key recorder: recorded " + std::to_string(recordedMs) + " ms";
  if (foregroundAt != 0) {
    out += ", in the foreground from +" + std::to_string(foregroundAt - recordStart) + " ms";
  } else {
    out += ", never in the foreground";
  }
  out += "\n" + Summary() + "\n";
  out += "timeline (ms from the start of recording):\n";
  for (const Event& e : events) {
    char line[128];
    std::snprintf(line, sizeof line, "  %+6ld  %-5s %-4s  scan code %lu%s\n", static_cast<long>(e.time - recordStart),
                  KeyName(e.vk).c_str(), e.up ? "up" : "down", static_cast<unsigned long>(e.scanCode),
                  e.injected ? ", injected" : "");
    out += line;
  }
  out += "key messages to this window: " + std::to_string(windowKeyDowns) + " WM_KEYDOWN, " +
         std::to_string(windowKeyUps) + " WM_KEYUP\n";
  Print(out);
}

void Paint(HWND hwnd) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT client;
  GetClientRect(hwnd, &client);
  FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  SetBkMode(dc, TRANSPARENT);
  std::vector<std::string> lines;
  lines.push_back("Recording the keys that reach the system");
  lines.push_back(Summary());
  lines.push_back("Last events (ms from the start):");
  const std::size_t first = events.size() > 8 ? events.size() - 8 : 0;
  for (std::size_t i = first; i < events.size(); ++i) {
    char line[96];
    std::snprintf(line, sizeof line, "  +%ld  %s %s", static_cast<long>(events[i].time - recordStart),
                  KeyName(events[i].vk).c_str(), events[i].up ? "up" : "down");
    lines.push_back(line);
  }
  int y = 8;
  for (const std::string& line : lines) {
    TextOutA(dc, 10, y, line.c_str(), static_cast<int>(line.size()));
    y += 16;
  }
  SelectObject(dc, oldFont);
  EndPaint(hwnd, &ps);
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      ++windowKeyDowns;
      return 0;
    case WM_KEYUP:
    case WM_SYSKEYUP:
      ++windowKeyUps;
      return 0;
    case WM_TIMER:
      if (wParam == kForegroundTimer) {
        // Until it has the foreground, asks for it again and again.
        if (GetForegroundWindow() == hwnd) {
          if (foregroundAt == 0) foregroundAt = GetTickCount();
          KillTimer(hwnd, kForegroundTimer);
        } else {
          SetForegroundWindow(hwnd);
        }
      } else if (wParam == kEndTimer) {
        DestroyWindow(hwnd);
      } else if (wParam == kRepaintTimer) {
        InvalidateRect(hwnd, nullptr, FALSE);
      }
      return 0;
    case WM_PAINT:
      Paint(hwnd);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

int Record(DWORD ms) {
  WNDCLASSA wc = {};
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.lpszClassName = "AfkKeyRecorder";
  if (!RegisterClassA(&wc)) return 1;
  HHOOK hook = SetWindowsHookExA(WH_KEYBOARD_LL, KeyboardHook, GetModuleHandleA(nullptr), 0);
  if (hook == nullptr) {
    Complain("the keyboard hook could not be installed");
    return 1;
  }
  recordStart = GetTickCount();
  // Top left, clear of a window centred on the screen.
  window = CreateWindowExA(0, wc.lpszClassName, "Key recorder", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, 16, 16,
                           320, 210, nullptr, nullptr, wc.hInstance, nullptr);
  if (window == nullptr) return 1;
  ShowWindow(window, SW_SHOW);
  SetForegroundWindow(window);
  SetTimer(window, kForegroundTimer, 20, nullptr);
  SetTimer(window, kEndTimer, ms, nullptr);
  SetTimer(window, kRepaintTimer, 100, nullptr);
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  const DWORD recorded = GetTickCount() - recordStart;
  UnhookWindowsHookEx(hook);
  PrintReport(recorded);
  return 0;
}

int Locate(const wchar_t* title, const wchar_t* text) {
  HWND top = FindWindowW(nullptr, title);
  if (top == nullptr || !IsWindowVisible(top)) {
    Complain("no window with that title");
    return 1;
  }
  for (HWND child = GetWindow(top, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    wchar_t childText[256];
    GetWindowTextW(child, childText, 256);
    if (lstrcmpW(childText, text) != 0) continue;
    RECT r;
    GetWindowRect(child, &r);
    Print(std::to_string((r.left + r.right) / 2) + " " + std::to_string((r.top + r.bottom) / 2) + "\n");
    return 0;
  }
  Complain("no control with that text");
  return 1;
}

int Usage() {
  Write(STD_ERROR_HANDLE,
        "usage: key_recorder record MILLISECONDS\n"
        "       key_recorder locate WINDOW-TITLE CONTROL-TEXT\n");
  return 2;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr) return Usage();
  if (argc == 3 && lstrcmpW(argv[1], L"record") == 0) {
    wchar_t* end = nullptr;
    const unsigned long ms = std::wcstoul(argv[2], &end, 10);
    if (*end != 0 || ms == 0 || ms > 600000) return Usage();
    return Record(static_cast<DWORD>(ms));
  }
  if (argc == 4 && lstrcmpW(argv[1], L"locate") == 0) return Locate(argv[2], argv[3]);
  return Usage();
}
