#include "tests/wine/support.h"

#include <cstdio>

#include "ui/window.h"

namespace afk::test {

bool WaitFor(const std::function<bool()>& condition, DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  for (;;) {
    ProcessWaitingMessages();
    if (condition()) return true;
    if (GetTickCount() - start > timeoutMs) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
}

void Observe(DWORD ms) {
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < ms) {
    ProcessWaitingMessages();
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
  ProcessWaitingMessages();
}

std::string ProgramDir() {
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string dir(path, n);
  return dir.substr(0, dir.find_last_of("\\/") + 1);
}

std::string ScreenshotDir() {
  // The size with its terminating null; 0 when the variable is not set.
  const DWORD size = GetEnvironmentVariableA("AFK_SCREENSHOTS", nullptr, 0);
  if (size == 0) return ProgramDir();
  std::string dir(size, '\0');
  dir.resize(GetEnvironmentVariableA("AFK_SCREENSHOTS", &dir[0], size));
  return dir;
}

std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

Process::Process(const std::string& program, const std::string& arguments, bool captureOutput) {
  const std::string path = ProgramDir() + program;
  std::string commandLine = "\"" + path + "\"" + (arguments.empty() ? "" : " " + arguments);
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  HANDLE outputWrite = nullptr;
  if (captureOutput) {
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    if (!CreatePipe(&outputRead_, &outputWrite, &sa, 0)) {
      startError_ = GetLastError();
      return;
    }
    SetHandleInformation(outputRead_, HANDLE_FLAG_INHERIT, 0);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = outputWrite;
    si.hStdError = outputWrite;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  }
  PROCESS_INFORMATION pi = {};
  if (CreateProcessA(path.c_str(), &commandLine[0], nullptr, nullptr, captureOutput, 0, nullptr,
                     nullptr, &si, &pi)) {
    process_ = pi.hProcess;
    pid_ = pi.dwProcessId;
    CloseHandle(pi.hThread);
  } else {
    startError_ = GetLastError();
  }
  if (outputWrite != nullptr) CloseHandle(outputWrite);
}

std::string Process::StartError() const {
  if (started()) return "started";
  return "CreateProcess failed, error " + std::to_string(startError_);
}

Process::~Process() {
  if (process_ != nullptr) {
    if (Running()) {
      TerminateProcess(process_, 1);
      WaitForSingleObject(process_, kTimeoutMs);
    }
    CloseHandle(process_);
  }
  if (outputRead_ != nullptr) CloseHandle(outputRead_);
}

HWND Process::FindTopWindow(const char* title, const char* className) const {
  struct Search {
    DWORD pid;
    const char* title;
    const char* className;
    HWND found;
  } search = {pid_, title, className, nullptr};
  EnumWindows(
      [](HWND hwnd, LPARAM param) CALLBACK -> BOOL {
        auto* s = reinterpret_cast<Search*>(param);
        DWORD pid = 0;
        GetWindowThreadProcessId(hwnd, &pid);
        if (pid != s->pid || !IsWindowVisible(hwnd)) return TRUE;
        if (TextOf(hwnd) != s->title) return TRUE;
        if (s->className != nullptr && ClassOf(hwnd) != s->className) return TRUE;
        s->found = hwnd;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND Process::WaitForTopWindow(const char* title, const char* className, DWORD timeoutMs) const {
  HWND found = nullptr;
  WaitFor([&] { return (found = FindTopWindow(title, className)) != nullptr; }, timeoutMs);
  return found;
}

bool Process::WaitExit(DWORD* exitCode, DWORD timeoutMs) {
  if (process_ == nullptr) return false;
  if (!WaitFor([&] { return !Running(); }, timeoutMs)) return false;
  GetExitCodeProcess(process_, exitCode);
  return true;
}

bool Process::Running() const {
  return process_ != nullptr && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
}

std::string Process::Output() {
  if (outputRead_ == nullptr) return output_;
  DWORD available = 0;
  while (PeekNamedPipe(outputRead_, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
    char buffer[4096];
    DWORD read = 0;
    if (!ReadFile(outputRead_, buffer, sizeof buffer, &read, nullptr) || read == 0) break;
    output_.append(buffer, read);
  }
  return output_;
}

std::vector<HWND> ChildrenTopFirst(HWND parent) {
  std::vector<HWND> children;
  for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    children.push_back(child);
  }
  return children;
}

std::string ClassOf(HWND hwnd) {
  char name[256];
  const int n = GetClassNameA(hwnd, name, sizeof name);
  return std::string(name, n > 0 ? n : 0);
}

std::string TextOf(HWND hwnd) {
  // Asked of the window itself: across processes GetWindowTextA only reads
  // the caption the window system keeps, which an edit control never fills.
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutA(hwnd, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, kTimeoutMs, &length)) return "(no answer)";
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  DWORD_PTR copied = 0;
  SendMessageTimeoutA(hwnd, WM_GETTEXT, length + 1, reinterpret_cast<LPARAM>(&text[0]), SMTO_ABORTIFHUNG,
                      kTimeoutMs, &copied);
  text.resize(copied);
  return text;
}

RECT RectInParentClient(HWND child) {
  RECT rect;
  GetWindowRect(child, &rect);
  MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

HWND FocusOfThread(HWND hwnd) {
  GUITHREADINFO info = {};
  info.cbSize = sizeof info;
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(hwnd, nullptr), &info)) return nullptr;
  return info.hwndFocus;
}

namespace {

void SendKey(WORD vk, bool up) {
  INPUT input = {};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = vk;
  input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  SendInput(1, &input, sizeof input);
}

}  // namespace

void PressKey(WORD vk) {
  SendKey(vk, false);
  SendKey(vk, true);
}

void PressChord(WORD modifier, WORD vk) {
  SendKey(modifier, false);
  SendKey(vk, false);
  SendKey(vk, true);
  SendKey(modifier, true);
}

bool ClickCentre(HWND hwnd) {
  RECT r;
  GetWindowRect(hwnd, &r);
  const POINT centre = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  // Only once nothing else covers that spot: a window still being shown or
  // moved would take the click.
  const bool uncovered = WaitFor([&] { return WindowFromPoint(centre) == hwnd; });
  ClickAt(centre);
  return uncovered;
}

namespace {

// A move of the mouse to `at`, in the absolute units of SendInput (0..65535 over the screen).
INPUT MoveTo(POINT at) {
  const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
  INPUT input = {};
  input.type = INPUT_MOUSE;
  input.mi.dx = ((at.x << 16) + width - 1) / width;
  input.mi.dy = ((at.y << 16) + height - 1) / height;
  input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  return input;
}

}  // namespace

void ClickAt(POINT at) {
  // Under Wine a late motion report of the window system can put the cursor
  // back where it was for a moment after SetCursorPos, and a click then lands
  // there. So the cursor is moved first and the click waits until the system
  // reports it at the place; every event of the click carries the place too.
  INPUT inputs[3] = {MoveTo(at), MoveTo(at), MoveTo(at)};
  inputs[1].mi.dwFlags |= MOUSEEVENTF_LEFTDOWN;
  inputs[2].mi.dwFlags |= MOUSEEVENTF_LEFTUP;
  SetCursorPos(at.x, at.y);
  SendInput(1, &inputs[0], sizeof inputs[0]);
  WaitFor([&] {
    POINT now;
    return GetCursorPos(&now) && now.x == at.x && now.y == at.y;
  }, 2000);
  SendInput(2, &inputs[1], sizeof inputs[0]);

  // Then the pointer rests in the screen's bottom right corner, where no window
  // of the tests opens (they open centred or near the top left): a window that
  // opens under the pointer lets go of the injected keys held (FocusWitness).
  INPUT rest = MoveTo(POINT{GetSystemMetrics(SM_CXSCREEN) - 1, GetSystemMetrics(SM_CYSCREEN) - 1});
  SendInput(1, &rest, sizeof rest);
}

POINT CloseBoxCentre(HWND topLevel) {
  RECT outer;
  GetWindowRect(topLevel, &outer);
  return POINT{outer.right - GetSystemMetrics(SM_CXFIXEDFRAME) - GetSystemMetrics(SM_CXSIZE) / 2 - 1,
               outer.top + GetSystemMetrics(SM_CYFIXEDFRAME) + GetSystemMetrics(SM_CYSIZE) / 2};
}

namespace {

const char kForegroundClass[] = "AfkTestForeground";

LRESULT CALLBACK ForegroundProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

}  // namespace

ForegroundWindow::ForegroundWindow() {
  WNDCLASSA wc = {};
  wc.lpfnWndProc = ForegroundProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = kForegroundClass;
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  RegisterClassA(&wc);
  hwnd_ = CreateWindowExA(0, kForegroundClass, "afk test", WS_OVERLAPPEDWINDOW, 20, 20, 200, 120,
                          nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
}

ForegroundWindow::~ForegroundWindow() {
  if (hwnd_ != nullptr) DestroyWindow(hwnd_);
}

bool ForegroundWindow::TakeForeground() {
  ShowWindow(hwnd_, SW_SHOW);
  return BringToForeground(hwnd_);
}

bool BringToForeground(HWND hwnd) {
  return WaitFor([&] {
    if (GetForegroundWindow() == hwnd) return true;
    SetForegroundWindow(hwnd);
    return false;
  });
}

namespace {

bool Held(WORD vk) { return (GetAsyncKeyState(vk) & 0x8000) != 0; }

}  // namespace

FocusWitness::FocusWitness() {
  SendKey(kKey, false);
  held_ = Held(kKey);
}

FocusWitness::~FocusWitness() {
  if (Held(kKey)) SendKey(kKey, true);
}

bool FocusWitness::WaitUntilLetGo() {
  return held_ && WaitFor([] { return !Held(kKey); });
}

}  // namespace afk::test

namespace afk::test {

namespace {
KeyRecorder* activeRecorder = nullptr;  // the hook procedure has no context argument
}

KeyRecorder::KeyRecorder() {
  activeRecorder = this;
  HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  thread_ = std::thread([this, ready] {
    // The program that made an event waits for the hook's answer: the hook's
    // thread runs above the busy ones.
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
    hook_ = SetWindowsHookExA(WH_KEYBOARD_LL, Hook, GetModuleHandleA(nullptr), 0);
    MSG msg;
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the queue exists before the thread says ready
    threadId_ = GetCurrentThreadId();
    SetEvent(ready);
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
    if (hook_ != nullptr) UnhookWindowsHookEx(hook_);
  });
  WaitForSingleObject(ready, kTimeoutMs);
  CloseHandle(ready);
}

KeyRecorder::~KeyRecorder() {
  PostThreadMessageA(threadId_, WM_QUIT, 0, 0);
  thread_.join();
  activeRecorder = nullptr;
}

std::vector<KeyEvent> KeyRecorder::events() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return events_;
}

void KeyRecorder::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  events_.clear();
}

std::vector<KeyEvent> WithoutWindowSystemKeyUps(const std::vector<KeyEvent>& events) {
  std::vector<KeyEvent> kept;
  for (const KeyEvent& e : events) {
    if (e.up && !e.injected) continue;
    kept.push_back(e);
  }
  return kept;
}

int KeyRecorder::Presses(DWORD vk) const {
  int presses = 0;
  for (const KeyEvent& e : events()) presses += (e.vk == vk && !e.up);
  return presses;
}

LRESULT CALLBACK KeyRecorder::Hook(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION && activeRecorder != nullptr) {
    const auto* info = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
    const KeyEvent event = {info->vkCode, info->scanCode, wParam == WM_KEYUP || wParam == WM_SYSKEYUP,
                            (info->flags & LLKHF_INJECTED) != 0, info->time};
    {
      std::lock_guard<std::mutex> lock(activeRecorder->mutex_);
      activeRecorder->events_.push_back(event);
    }
    if (activeRecorder->onEvent_) activeRecorder->onEvent_(event);
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace afk::test

namespace afk::test {

SIZE GuiTextExtent(const char* text) {
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  SIZE size = {0, 0};
  GetTextExtentPoint32A(dc, text, lstrlenA(text), &size);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  return size;
}

std::vector<unsigned int> ScreenPixels(const RECT& area) {
  const int width = area.right - area.left;
  const int height = area.bottom - area.top;
  std::vector<unsigned int> pixels(static_cast<std::size_t>(width) * height);
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY);
  SelectObject(memory, old);
  GetDIBits(memory, bitmap, 0, height, pixels.data(), &info, DIB_RGB_COLORS);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  for (unsigned int& p : pixels) p &= 0xFFFFFFu;
  return pixels;
}

bool IsInk(unsigned int p) { return ((p >> 16) & 0xFF) < 96 && ((p >> 8) & 0xFF) < 96 && (p & 0xFF) < 96; }

bool SaveBitmap(const std::vector<unsigned int>& pixels, int width, int height, const char* fileName) {
  // Opaque pixels keep image viewers from showing the picture as transparent.
  std::vector<unsigned int> argb(pixels);
  for (unsigned int& p : argb) p |= 0xFF000000u;
  BITMAPINFOHEADER header = {};
  header.biSize = sizeof header;
  header.biWidth = width;
  header.biHeight = -height;  // top-down rows
  header.biPlanes = 1;
  header.biBitCount = 32;
  BITMAPFILEHEADER file = {};
  file.bfType = 0x4D42;
  file.bfOffBits = sizeof file + sizeof header;
  file.bfSize = file.bfOffBits + width * height * 4;
  FILE* out = std::fopen((ScreenshotDir() + fileName).c_str(), "wb");
  if (out == nullptr) return false;
  bool written = std::fwrite(&file, sizeof file, 1, out) == 1 && std::fwrite(&header, sizeof header, 1, out) == 1 &&
                 std::fwrite(argb.data(), 4, argb.size(), out) == argb.size();
  return std::fclose(out) == 0 && written;
}

bool KeepScreenshot(HWND window, const char* fileName) {
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
  Observe(300);
  RECT outer;
  GetWindowRect(window, &outer);
  return SaveBitmap(ScreenPixels(outer), outer.right - outer.left, outer.bottom - outer.top, fileName);
}

}  // namespace afk::test
