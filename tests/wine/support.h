// What the Wine tests share: waiting with a deadline while pumping this
// thread's messages, starting the tool or the probe as a process of its own,
// real input, and reading another process's windows.
#pragma once

#include <functional>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "platform/win32.h"

namespace afk::test {

// Generous bounds: the tests are correct, not fast. In the emulated machine
// (tests/vm/) every time bound of these tests holds in the guest's own time,
// which runs on its instruction count: a busy host cannot make it late.
constexpr DWORD kStartTimeoutMs = 20000;
constexpr DWORD kTimeoutMs = 10000;

// Polls `condition` until it holds or `timeoutMs` passes, handling this
// thread's messages meanwhile (hooks and in-process windows need them).
bool WaitFor(const std::function<bool()>& condition, DWORD timeoutMs = kTimeoutMs);

// Handles this thread's messages for a fixed stretch: for observing that
// something does NOT happen over a period.
void Observe(DWORD ms);

// The folder of the test program; the tool and the probe sit beside it.
std::string ProgramDir();
// Where screenshots are kept: the folder AFK_SCREENSHOTS names (a Windows path ending in
// a backslash, which tests/wine/run-in-wine.sh gives a leg's run, so that two legs
// running this program at once keep each their own), else ProgramDir().
std::string ScreenshotDir();

std::string Hex(const std::string& bytes);

// A child process: the tool or the probe. Ended when the object goes.
class Process {
 public:
  // Starts `program` (a file name in ProgramDir()) with `arguments`.
  // With `captureOutput`, its standard output can be read with Output().
  explicit Process(const std::string& program, const std::string& arguments = "",
                   bool captureOutput = false);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  bool started() const { return process_ != nullptr; }
  // Why it did not start: CreateProcess's error, for the failure message.
  std::string StartError() const;
  DWORD pid() const { return pid_; }

  // A visible top-level window of this process with the given title.
  HWND FindTopWindow(const char* title, const char* className = nullptr) const;
  HWND WaitForTopWindow(const char* title, const char* className = nullptr,
                        DWORD timeoutMs = kStartTimeoutMs) const;

  // Waits for the process to end; true with its exit code when it did.
  bool WaitExit(DWORD* exitCode, DWORD timeoutMs = kTimeoutMs);
  bool Running() const;

  // Everything it wrote so far (with captureOutput).
  std::string Output();

 private:
  HANDLE process_ = nullptr;
  DWORD pid_ = 0;
  DWORD startError_ = 0;
  HANDLE outputRead_ = nullptr;
  std::string output_;
};

// The children of a window in stacking order, topmost first.
std::vector<HWND> ChildrenTopFirst(HWND parent);
std::string ClassOf(HWND hwnd);
std::string TextOf(HWND hwnd);
RECT RectInParentClient(HWND child);

// The focused window of the thread that owns `hwnd` (works across processes).
HWND FocusOfThread(HWND hwnd);

// Real input, as if typed: it goes to the focused window of the foreground.
void PressKey(WORD vk);
void PressChord(WORD modifier, WORD vk);

// A real left click at the centre of a window, with the mouse, once nothing
// else covers that spot (kTimeoutMs at most). False when something still did.
bool ClickCentre(HWND hwnd);
// A real left click at a point of the screen.
void ClickAt(POINT at);
// The centre of a top-level window's caption close box, on the screen.
POINT CloseBoxCentre(HWND topLevel);

// A top-level window of the test program that takes the foreground, for
// deactivating the tool and for receiving keys.
class ForegroundWindow {
 public:
  ForegroundWindow();
  ~ForegroundWindow();
  HWND hwnd() const { return hwnd_; }
  // Brings it to the front and waits until it is the foreground window.
  bool TakeForeground();

 private:
  HWND hwnd_ = nullptr;
};

// Brings another window to the front and waits until it is the foreground.
bool BringToForeground(HWND hwnd);

// Under Wine a window that takes the X focus, or that the pointer enters, is
// told by X which keys are down, and Wine then lets go of every key that X
// never saw go down: an injected key still held. A new window of the tool takes
// the X focus only when its thread has handled the window's mapping, some time
// after it is active and focused for Windows; a chord pressed before that can
// lose its modifier (Alt+F4 comes as a plain F4). So a key that the tool
// ignores is held from before the tool starts; the window system lets go of it
// when the window takes the focus, and a chord after that is safe.
class FocusWitness {
 public:
  FocusWitness();   // holds the key down
  ~FocusWitness();  // lets go of it if still held
  FocusWitness(const FocusWitness&) = delete;
  FocusWitness& operator=(const FocusWitness&) = delete;
  // Waits until the window system has let go of the key (kTimeoutMs at most);
  // false too when the key was not held in the first place.
  bool WaitUntilLetGo();

 private:
  static constexpr WORD kKey = VK_CONTROL;
  bool held_ = false;
};

// The extent of `text` (code page 936 bytes) in the default GUI font, as the
// window system measures it on the screen.
SIZE GuiTextExtent(const char* text);

// The pixels of the screen in `area` (screen coordinates), rows top-down,
// each 0x00RRGGBB.
std::vector<unsigned int> ScreenPixels(const RECT& area);
// Text's ink: a pixel dark in all three colours (black text, smoothed or not).
bool IsInk(unsigned int pixel);
// Writes `pixels` (as ScreenPixels gives them) as a BMP file in ScreenshotDir(),
// kept for a person to look at; false when it could not be written.
bool SaveBitmap(const std::vector<unsigned int>& pixels, int width, int height, const char* fileName);
// Redraws a top-level window whole and keeps it, as it is on the screen, as
// `fileName` in ScreenshotDir(); false when it could not be written.
bool KeepScreenshot(HWND window, const char* fileName);

}  // namespace afk::test

namespace afk::test {

// Records every key event that enters the system's keyboard input, through
// a low-level keyboard hook. The hook has a thread of its own that does
// nothing else: on a thread busy with its windows (activation, which sends
// to other processes) the hook would answer late, and the program that made
// the event waits for that answer (under Wine, up to a fixed 2 s).
struct KeyEvent {
  DWORD vk;
  DWORD scanCode;
  bool up;
  bool injected;
  DWORD time;  // the event's time stamp, on the GetTickCount() clock
};

// The events as the programs that pressed made them. Under Wine 10 the
// window system, when the foreground moves, brings its key states in line with
// the X server's, which never saw an injected key go down, and so hands the
// hooks a key-up of its own, not injected, during an injected press or just
// after it (Wine 8 makes none). Key-ups that are not injected are left out;
// every other event is kept, a key-down that is not injected included.
std::vector<KeyEvent> WithoutWindowSystemKeyUps(const std::vector<KeyEvent>& events);

class KeyRecorder {
 public:
  KeyRecorder();
  ~KeyRecorder();
  bool installed() const { return hook_ != nullptr; }
  std::vector<KeyEvent> events() const;  // a copy, oldest first
  void Clear();
  // Presses of a key: its key-down events.
  int Presses(DWORD vk) const;
  // Called on the hook's thread with each event, after it is recorded, while
  // the program that made the event still waits for the hook (under Wine).
  // Set it before any event of interest is made.
  void OnEvent(std::function<void(const KeyEvent&)> action) { onEvent_ = std::move(action); }

 private:
  static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam);
  std::thread thread_;
  DWORD threadId_ = 0;
  HHOOK hook_ = nullptr;
  mutable std::mutex mutex_;
  std::vector<KeyEvent> events_;
  std::function<void(const KeyEvent&)> onEvent_;
};

}  // namespace afk::test
