// The soak: the tool's windows opened, driven and closed many times over, in
// this process and in processes of their own, with the window-system objects
// that the tool makes counted at its own create and destroy calls
// (platform/object_count.h; this program links the counting build).
//
//   afk_soak.exe [--cycles N] [--reopen-every K] [--processes P]   (100, 5, 20)
//   afk_soak.exe --tool     the tool itself, counted: runs it as its own
//                           executable does and prints its counts at the end
//
// Phase 1, in this process, on the real window system, N cycles of: rates
// typed into the boxes (WM_SETTEXT), Start (BM_CLICK: a real BN_CLICKED
// through the window procedure), a few ticks, Help opened (BM_CLICK) and
// closed (WM_CLOSE or DestroyWindow by turns), Stop. Every K cycles the main
// window is closed and opened afresh: every other time with its timers still
// running, every third time with the help window still open.
//   - The counts of windows, brushes, icons and timers match what is open at
//     each step and come back to their baseline; after Shutdown all are 0.
//   - The tool's windows among this thread's, enumerated with their
//     children, match the counts (the system buttons, which the tool does not
//     count, by their number). The window system's own windows of the thread
//     (an input method's, say) are not the tool's: Wine versions differ in
//     when they make and close them.
//   - Every tick handed to a handler (seen as its WM_TIMER is taken from the
//     queue) is one press: the key's down and up reach a low-level keyboard
//     hook, none is lost, none is left held down, and the number of ticks is
//     plausible for the time the timer ran at its period.
//   - The private bytes stay flat: the second half of the run grows less
//     than 1 MB over the first, each half's peak measured at its closings.
// Phase 2, P runs of the tool in a process of its own (the product and, by
// turns, this program with --tool): the window appears, rates typed, Start,
// presses received, sometimes Help opened and closed, Stop, WM_CLOSE, exit
// code 0; the counted runs end with every count at 0.
//
// The tool's key presses go to the foreground window: a plain window of a
// second thread of this program takes the foreground whenever a window of
// the tool has taken it, so no press lands in the tool's own controls (the
// soak checks that none did).
//
// Key presses and low-level hooks belong to the whole desktop: a program
// that presses A or Space in the same Wine session meanwhile (another test
// run, a benchmark) spoils the counts. tests/soak/run.sh, ./test.sh and
// ./bench.sh take turns through build/test.lock.
//
// Prints one line per phase, then "soak: passed" (exit code 0) or
// "soak: FAILED" (exit code 1).
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "app/app_shell.h"
#include "app/help_window.h"
#include "app/main_window.h"
#include "platform/fpu.h"
#include "platform/object_count.h"
#include "rate/rate_to_period.h"
#include "tests/wine/support.h"
#include "ui/timer.h"
#include "ui/window.h"

#include <psapi.h>  // after windows.h, which it needs

namespace afk::soak {
namespace {

using test::WaitFor;

const char kMainTitle[] = "Quolmar挂机工具";
const char kHelpTitle[] = "Quolmar挂机工具 - 帮助";

// ---- Output and failures ----

void Say(const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(line, sizeof line - 1, format, args);
  va_end(args);
  std::size_t length = n < 0 ? 0 : (static_cast<std::size_t>(n) < sizeof line - 1 ? n : sizeof line - 2);
  line[length++] = '\n';
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, static_cast<DWORD>(length), &written, nullptr);
}

int failures = 0;
constexpr int kMaxReportedFailures = 30;
const char* phase = "start";
long step = 0;  // the cycle or run, for the failure lines

void Fail(const char* format, ...) {
  ++failures;
  if (failures > kMaxReportedFailures) return;
  char what[768];
  va_list args;
  va_start(args, format);
  std::vsnprintf(what, sizeof what, format, args);
  va_end(args);
  Say("soak: FAIL %s %ld: %s", phase, step, what);
}

// A check that names what it compared.
void ExpectEqual(long actual, long expected, const char* what) {
  if (actual != expected) Fail("%s is %ld, expected %ld", what, actual, expected);
}

bool TooManyFailures() { return failures > kMaxReportedFailures; }

// ---- Keys: a low-level hook on a thread of its own, with the window that
// takes the presses ----

enum Key { kKeyA, kKeySpace, kKeys };
const DWORD kKeyCode[kKeys] = {'A', VK_SPACE};
const char* const kKeyName[kKeys] = {"A", "Space"};

// One event of a key as the hook saw it: the time stamp the system gave it
// when it was injected, and the time the hook was called with it.
struct SeenEvent {
  bool up;
  DWORD time;
  DWORD seenAt;
  DWORD flags;
};
constexpr int kHistory = 8;

// The tool's presses are injected (keybd_event). Key-ups of these keys that
// were not are the window system's own: Wine 10, when the focus moves, brings
// its key states in line with the X server's, which never saw an injected key
// go down, and so hands the hooks a key-up of its own during a press or just
// after it. Those are counted apart, and reported, but are not the tool's; a
// key-down that is not injected still counts, and fails the pairing.
struct KeyTally {
  std::atomic<long> downs{0};
  std::atomic<long> ups{0};
  std::atomic<long> unpaired{0};  // a down while down, or an up while up
  std::atomic<long> notInjected{0};
  std::atomic<bool> down{false};
  // The key's last events, written by the hook's thread only. An unpaired
  // event is reported with the events before it: a time stamp that goes back
  // shows events handed to the hook out of order, a press whose down or up
  // is absent shows an event lost on the way to the hook.
  SeenEvent history[kHistory] = {};
  long seen = 0;
  std::mutex reportMutex;
  std::string report;  // of the first unpaired event not yet reported
};

KeyTally keyTally[kKeys];

LRESULT CALLBACK KeyboardHook(int code, WPARAM message, LPARAM lParam) {
  if (code == HC_ACTION) {
    const auto* info = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
    for (int k = 0; k < kKeys; ++k) {
      if (info->vkCode != kKeyCode[k]) continue;
      KeyTally& tally = keyTally[k];
      const bool up = message == WM_KEYUP || message == WM_SYSKEYUP;
      tally.history[tally.seen++ % kHistory] = {up, info->time, GetTickCount(), info->flags};
      if (up && (info->flags & LLKHF_INJECTED) == 0) {
        ++tally.notInjected;
        continue;
      }
      if (tally.down.exchange(!up) != up) {
        ++tally.unpaired;
        std::lock_guard<std::mutex> lock(tally.reportMutex);
        if (tally.report.empty()) {
          tally.report = up ? "an up while up" : "a down while down";
          tally.report += "; its last events (up or down, time stamp, ms from stamp to hook, flags):";
          const long first = tally.seen > kHistory ? tally.seen - kHistory : 0;
          for (long i = first; i < tally.seen; ++i) {
            const SeenEvent& e = tally.history[i % kHistory];
            char item[64];
            std::snprintf(item, sizeof item, " %s %lu +%lu %#lx,", e.up ? "up" : "down",
                          static_cast<unsigned long>(e.time), static_cast<unsigned long>(e.seenAt - e.time),
                          static_cast<unsigned long>(e.flags));
            tally.report += item;
          }
          tally.report.back() = '.';
        }
      }
      ++(up ? tally.ups : tally.downs);
    }
  }
  return CallNextHookEx(nullptr, code, message, lParam);
}

// The recorder: a plain top-level window on a thread of its own, so that the
// tool's windows (on the main thread) and the window that receives the
// presses have separate input queues: clicking a button of the tool focuses
// it but does not move the foreground. The keyboard hook has a third thread,
// with no window at all: activation traffic can hold up a thread with a
// window (it sends to the windows of other processes, which may be busy or
// ending), and a hook held up past the window system's time limit misses
// key events.
class Recorder {
 public:
  bool Start() {
    windowThread_ = StartThread(&Recorder::RunWindow, &windowThreadId_);
    hookThread_ = StartThread(&Recorder::RunHook, &hookThreadId_);
    return window_ != nullptr && hook_ != nullptr;
  }

  void Stop() {
    StopThread(hookThread_, hookThreadId_);
    StopThread(windowThread_, windowThreadId_);
  }

  HWND window() const { return window_; }

 private:
  struct Starting {
    Recorder* self;
    HANDLE ready;
  };

  HANDLE StartThread(LPTHREAD_START_ROUTINE routine, DWORD* id) {
    Starting starting = {this, CreateEventA(nullptr, TRUE, FALSE, nullptr)};
    HANDLE thread = CreateThread(nullptr, 0, routine, &starting, 0, id);
    if (thread != nullptr) WaitForSingleObject(starting.ready, test::kTimeoutMs);
    CloseHandle(starting.ready);
    return thread;
  }

  static void StopThread(HANDLE& thread, DWORD id) {
    if (thread == nullptr) return;
    PostThreadMessageA(id, WM_QUIT, 0, 0);
    WaitForSingleObject(thread, test::kTimeoutMs);
    CloseHandle(thread);
    thread = nullptr;
  }

  // Makes the thread's queue, says ready, and handles messages until WM_QUIT.
  static void Pump(HANDLE ready) {
    MSG msg;
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the queue exists before the thread says ready
    SetEvent(ready);
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }

  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(hwnd, message, wParam, lParam);
  }

  static DWORD WINAPI RunWindow(void* param) {
    const Starting starting = *static_cast<Starting*>(param);
    WNDCLASSA wc = {};
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = "AfkSoakRecorder";
    RegisterClassA(&wc);
    // Top left, clear of the tool's windows, which are centred.
    HWND window = CreateWindowExA(0, wc.lpszClassName, "afk soak", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10,
                                  220, 120, nullptr, nullptr, wc.hInstance, nullptr);
    starting.self->window_ = window;
    Pump(starting.ready);
    if (window != nullptr) DestroyWindow(window);
    return 0;
  }

  // Wine gives a low-level hook a fixed 2 s to answer each event, and the
  // program that made the event waits for it meanwhile; past that the event
  // goes on without waiting. The hook's thread runs above everything else of
  // this process, so that a loaded machine delays neither the presses nor
  // their tally.
  static DWORD WINAPI RunHook(void* param) {
    const Starting starting = *static_cast<Starting*>(param);
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
    HHOOK hook = SetWindowsHookExA(WH_KEYBOARD_LL, KeyboardHook, GetModuleHandleA(nullptr), 0);
    starting.self->hook_ = hook;
    Pump(starting.ready);
    if (hook != nullptr) UnhookWindowsHookEx(hook);
    return 0;
  }

  HANDLE windowThread_ = nullptr;
  HANDLE hookThread_ = nullptr;
  DWORD windowThreadId_ = 0;
  DWORD hookThreadId_ = 0;
  std::atomic<HWND> window_{nullptr};
  std::atomic<HHOOK> hook_{nullptr};
};

Recorder recorder;

// Gives the foreground back to the recorder's window, at once (before this
// thread takes any message, so before any tick can press a key), then waits
// until the window system reports it.
bool ReturnForeground() {
  HWND target = recorder.window();
  if (GetForegroundWindow() == target) return true;
  SetForegroundWindow(target);
  const bool back = WaitFor([&] {
    if (GetForegroundWindow() == target) return true;
    SetForegroundWindow(target);
    return false;
  });
  if (!back) Fail("the recorder's window did not get the foreground back");
  return back;
}

void ReportUnpaired(int key) {
  KeyTally& tally = keyTally[key];
  std::lock_guard<std::mutex> lock(tally.reportMutex);
  Fail("%s: a down without its up, or an up without its down: %s", kKeyName[key], tally.report.c_str());
  tally.report.clear();
}

bool KeyHeld(int key) { return (GetAsyncKeyState(static_cast<int>(kKeyCode[key])) & 0x8000) != 0; }

struct KeySnapshot {
  long downs[kKeys];
  long ups[kKeys];
  long unpaired[kKeys];
};

KeySnapshot Keys() {
  KeySnapshot s;
  for (int k = 0; k < kKeys; ++k) {
    s.downs[k] = keyTally[k].downs;
    s.ups[k] = keyTally[k].ups;
    s.unpaired[k] = keyTally[k].unpaired;
  }
  return s;
}

// ---- What this thread's message queue hands out: ticks and keys ----

struct Traffic {
  long delivered[kKeys] = {};  // ticks taken while delivery was on: each presses its key once
  long dropped[kKeys] = {};    // ticks taken while delivery was suspended (a window being built)
  long keysToTool = 0;         // A or Space messages taken for a window of the tool
  long timerMessages = 0;      // every WM_TIMER of the tool's timers, for the summary
};

Traffic traffic;

// Which key a window of the tool presses on its ticks; -1 for none.
int KeyOfTimer(HWND hwnd) {
  if (DescOfWindow(GetParent(hwnd)) != &kMainWindow) return -1;
  const int control = ControlIndex(GetDlgCtrlID(hwnd));
  if (control == kAttackTimer) return kKeyA;
  if (control == kPickupTimer) return kKeySpace;
  return -1;
}

bool IsKeyMessage(UINT message) {
  return message == WM_KEYDOWN || message == WM_KEYUP || message == WM_SYSKEYDOWN || message == WM_SYSKEYUP;
}

// Called for every message this thread takes from its queue, before it is
// dispatched; the window kit's delivery state does not change in between.
LRESULT CALLBACK GetMessageHook(int code, WPARAM removal, LPARAM lParam) {
  if (code == HC_ACTION && removal == PM_REMOVE) {
    const MSG& msg = *reinterpret_cast<const MSG*>(lParam);
    if (msg.message == WM_TIMER && msg.wParam == kTimerId) {
      const int key = KeyOfTimer(msg.hwnd);
      if (key >= 0) {
        ++traffic.timerMessages;
        ++(!EventDeliverySuspended() ? traffic.delivered : traffic.dropped)[key];
      }
    } else if (IsKeyMessage(msg.message) && (msg.wParam == 'A' || msg.wParam == VK_SPACE)) {
      ++traffic.keysToTool;  // every window of this thread is the tool's
    }
  }
  return CallNextHookEx(nullptr, code, removal, lParam);
}

// ---- Counts ----

long Live(CountedObject kind) { return LiveObjects(kind); }

// The tool's windows among this thread's: its top-level windows and all
// their descendants.
struct Census {
  long counted = 0;  // of the classes whose windows the tool counts
  long buttons = 0;  // the system buttons of the tool's windows
  long others = 0;   // anything else inside the tool's windows
};

bool IsCountedClass(const std::string& name) {
  return name == "QuolmarWindow" || name == "QuolmarLabel" || name == "QuolmarTimer" || name == "Edit";
}

void Tally(HWND hwnd, Census* census) {
  const std::string name = test::ClassOf(hwnd);
  if (IsCountedClass(name)) {
    ++census->counted;
  } else if (name == "Button") {
    ++census->buttons;
  } else {
    ++census->others;
  }
}

Census TakeCensus() {
  Census census;
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND top, LPARAM param) CALLBACK -> BOOL {
        // Top-level windows of other classes are the window system's own.
        if (test::ClassOf(top) != "QuolmarWindow") return TRUE;
        Tally(top, reinterpret_cast<Census*>(param));
        EnumChildWindows(
            top, [](HWND child, LPARAM p) CALLBACK -> BOOL {
              Tally(child, reinterpret_cast<Census*>(p));
              return TRUE;
            },
            param);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&census));
  return census;
}

// What a window of the tool adds to the counts while it is open.
struct Footprint {
  long windows = 1;  // itself
  long buttons = 0;
  long brushes = 0;  // one per edit box
};

Footprint FootprintOf(const WindowDesc& desc) {
  Footprint f;
  for (std::size_t i = 0; i < desc.controlCount; ++i) {
    switch (desc.controls[i].kind) {
      case ControlKind::Button: ++f.buttons; break;
      case ControlKind::EditBox: ++f.windows; ++f.brushes; break;
      case ControlKind::Label:
      case ControlKind::Timer: ++f.windows; break;
    }
  }
  return f;
}

long IconSlotsFilled() {
  long filled = 0;
  for (const WindowDesc* window : {&kMainWindow, &kHelpWindow}) {
    const IconPair icons = HeldIcons(*window);
    filled += (icons.big != nullptr) + (icons.small != nullptr);
  }
  return filled;
}

long RunningTimers() {
  long running = 0;
  for (int control : {kAttackTimer, kPickupTimer}) {
    HWND timer = ControlWindow(kMainWindow, control);
    running += timer != nullptr && TimerRunning(timer);
  }
  return running;
}

// The counts against what is open now: each open window's footprint, the
// running timers, one icon pair per window kind opened so far.
void CheckCounts(const char* when) {
  const bool mainOpen = LiveWindow(kMainWindow) != nullptr;
  const bool helpOpen = LiveWindow(kHelpWindow) != nullptr;
  const Footprint main = FootprintOf(kMainWindow);
  const Footprint help = FootprintOf(kHelpWindow);
  const long windows = (mainOpen ? main.windows : 0) + (helpOpen ? help.windows : 0);
  const long buttons = (mainOpen ? main.buttons : 0) + (helpOpen ? help.buttons : 0);
  const long brushes = (mainOpen ? main.brushes : 0) + (helpOpen ? help.brushes : 0);
  char what[128];
  std::snprintf(what, sizeof what, "%s: live windows", when);
  ExpectEqual(Live(CountedObject::Window), windows, what);
  std::snprintf(what, sizeof what, "%s: live brushes", when);
  ExpectEqual(Live(CountedObject::Brush), brushes, what);
  std::snprintf(what, sizeof what, "%s: running timers", when);
  ExpectEqual(Live(CountedObject::Timer), RunningTimers(), what);
  std::snprintf(what, sizeof what, "%s: live icons", when);
  ExpectEqual(Live(CountedObject::Icon), IconSlotsFilled(), what);

  const Census census = TakeCensus();
  std::snprintf(what, sizeof what, "%s: enumerated windows of the counted classes", when);
  ExpectEqual(census.counted, windows, what);
  std::snprintf(what, sizeof what, "%s: enumerated buttons", when);
  ExpectEqual(census.buttons, buttons, what);
  std::snprintf(what, sizeof what, "%s: windows of other classes inside the tool's", when);
  ExpectEqual(census.others, 0, what);
}

// ---- Memory ----

// A sample of this process's memory; measured is false where the window
// system gave no figures.
struct Memory {
  bool measured;
  SIZE_T privateBytes;
  SIZE_T workingSet;
};

Memory MemoryNow() {
  // The private bytes are the pagefile usage: the memory that belongs to
  // this process alone (Wine leaves PrivateUsage at 0 and counts the
  // anonymous resident and swapped memory here).
  PROCESS_MEMORY_COUNTERS counters = {};
  counters.cb = sizeof counters;
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters) || counters.PagefileUsage == 0) {
    return {false, 0, 0};
  }
  return {true, counters.PagefileUsage, counters.WorkingSetSize};
}

constexpr long long kMaxGrowthBytes = 1024 * 1024;

// The peak of the samples of one half of the run.
struct MemoryPeak {
  long samples = 0;  // measured ones
  long unmeasured = 0;
  Memory peak = {};
};

void RaisePeak(MemoryPeak* half, const Memory& m) {
  if (!m.measured) {
    ++half->unmeasured;
    return;
  }
  ++half->samples;
  if (m.privateBytes > half->peak.privateBytes) half->peak.privateBytes = m.privateBytes;
  if (m.workingSet > half->peak.workingSet) half->peak.workingSet = m.workingSet;
}

// The memory clause of the phase's line, and its check: the halves' peaks
// and the growth between them where both were measured, and otherwise what
// is missing; never a figure made up from a half with no samples.
std::string CompareHalves(const MemoryPeak& first, const MemoryPeak& second, long cyclesRun, long cycles,
                          int reopenEvery) {
  char text[256];
  if (first.unmeasured + second.unmeasured > 0) {
    Fail("the window system gave no memory figures at %ld closings: the memory check would prove nothing",
         first.unmeasured + second.unmeasured);
  }
  if (first.samples == 0 || second.samples == 0) {
    Fail("too few closings to compare the memory of the two halves (%ld of %ld cycles run, closing every %d)",
         cyclesRun, cycles, reopenEvery);
    std::snprintf(text, sizeof text, "private bytes not compared: %ld samples in the first half, %ld in the second",
                  first.samples, second.samples);
    return text;
  }
  const long long growth = static_cast<long long>(second.peak.privateBytes) -
                           static_cast<long long>(first.peak.privateBytes);
  const long long wsGrowth = static_cast<long long>(second.peak.workingSet) -
                             static_cast<long long>(first.peak.workingSet);
  if (growth >= kMaxGrowthBytes) Fail("private bytes grew by %lld KB from the first half to the second", growth / 1024);
  std::snprintf(text, sizeof text,
                "private bytes: peak %lu KB in the first half and %lu KB in the second (%+lld KB), working set %+lld KB",
                static_cast<unsigned long>(first.peak.privateBytes / 1024),
                static_cast<unsigned long>(second.peak.privateBytes / 1024), growth / 1024, wsGrowth / 1024);
  return text;
}

// ---- Phase 1: in this process ----

struct RateText {
  const char* text;
  PeriodMs period;  // what the timer must hold after Start; 0: stopped
};

// Fast, slow, too fast for the window system (its 10 ms minimum), above 1000
// (period 0), negative (stored as 0), below 1.
const RateText kRates[] = {
    {"100", 10}, {"50", 20}, {"7", 142}, {"1000", 1}, {"5000", 0}, {"-2", 0}, {"0.5", 2000},
};
constexpr int kRateCount = sizeof kRates / sizeof kRates[0];

// The window system's shortest timer period.
constexpr long kTimerMinimumMs = 10;
// Keys whose period is at most this are waited for: a few ticks each cycle.
constexpr long kWaitedPeriodMs = 150;
constexpr long kWaitedTicks = 2;

HWND MainControl(int control) { return ControlWindow(kMainWindow, control); }

void Click(int control) { SendMessageA(MainControl(control), BM_CLICK, 0, 0); }

bool Enabled(int control) { return IsWindowEnabled(MainControl(control)) != FALSE; }

bool OpenMain() {
  if (!OpenWindow(kMainWindow) || LiveWindow(kMainWindow) == nullptr) {
    Fail("the main window did not open");
    return false;
  }
  ReturnForeground();  // it took the foreground as it came up
  return true;
}

bool OpenHelp() {
  Click(kHelpButton);
  // Showing the help window made it the foreground: take that back before
  // any tick is taken from the queue.
  ReturnForeground();
  if (LiveWindow(kHelpWindow) == nullptr) {
    Fail("Help did not open the help window");
    return false;
  }
  return true;
}

// Closes a window of the tool by a message or by destruction, by turns.
void CloseToolWindow(const WindowDesc& window, bool byMessage) {
  HWND hwnd = LiveWindow(window);
  if (hwnd == nullptr) return;
  // What waits in the queue goes to the window before it goes.
  ProcessWaitingMessages();
  if (byMessage) {
    SendMessageA(hwnd, WM_CLOSE, 0, 0);
  } else {
    DestroyWindow(hwnd);
  }
  ReturnForeground();
  if (IsWindow(hwnd) || LiveWindow(window) != nullptr) Fail("a window of the tool did not close");
}

struct PhaseOne {
  long cycles = 0;
  long reopenings = 0;
  long presses[kKeys] = {};
  MemoryPeak firstHalf, secondHalf;
};

// One cycle: rates, Start, ticks, Help, Stop (or, when closing while
// running, not), and the checks of its presses.
void Cycle(long cycle, int reopenEvery, long cycles, PhaseOne* result) {
  step = cycle;
  if (LiveWindow(kMainWindow) == nullptr) {
    if (!OpenMain()) return;
    CheckCounts("main window opened");
  }

  const RateText& attack = kRates[cycle % kRateCount];
  const RateText& pickup = kRates[(cycle + 1 + cycle / kRateCount) % kRateCount];
  SendMessageA(MainControl(kAttackBox), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(attack.text));
  SendMessageA(MainControl(kPickupBox), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(pickup.text));
  const RateText* rate[kKeys] = {&attack, &pickup};

  const KeySnapshot keysBefore = Keys();
  const Traffic trafficBefore = traffic;
  const DWORD started = GetTickCount();
  Click(kStartButton);
  ReturnForeground();
  if (Enabled(kStartButton) || !Enabled(kStopButton)) Fail("after Start: Start %s, Stop %s",
      Enabled(kStartButton) ? "enabled" : "disabled", Enabled(kStopButton) ? "enabled" : "disabled");
  const int timerOf[kKeys] = {kAttackTimer, kPickupTimer};
  for (int k = 0; k < kKeys; ++k) {
    HWND timer = MainControl(timerOf[k]);
    char what[96];
    std::snprintf(what, sizeof what, "the %s timer's period for rate \"%s\"", kKeyName[k], rate[k]->text);
    ExpectEqual(TimerPeriod(timer), rate[k]->period, what);
    if (TimerRunning(timer) != (rate[k]->period > 0)) Fail("the %s timer %s", kKeyName[k],
        rate[k]->period > 0 ? "does not run" : "runs at period 0");
  }
  CheckCounts("after Start");

  // A few ticks of every fast key.
  const bool ticked = WaitFor([&] {
    for (int k = 0; k < kKeys; ++k) {
      if (rate[k]->period > 0 && rate[k]->period <= kWaitedPeriodMs &&
          traffic.delivered[k] - trafficBefore.delivered[k] < kWaitedTicks) {
        return false;
      }
    }
    return true;
  });
  if (!ticked) Fail("no ticks at rates \"%s\" and \"%s\"", attack.text, pickup.text);

  const bool closeMain = (cycle + 1) % reopenEvery == 0 || cycle + 1 == cycles;
  const long closing = (cycle + 1) / reopenEvery;
  const bool closeWhileRunning = closeMain && closing % 2 == 1;
  const bool keepHelpOpen = closeMain && closing % 3 == 2;

  if (OpenHelp()) {
    CheckCounts("help window open");
    if (!keepHelpOpen) CloseToolWindow(kHelpWindow, cycle % 2 == 0);
  }

  if (!closeWhileRunning) {
    Click(kStopButton);
    ReturnForeground();
    if (!Enabled(kStartButton) || Enabled(kStopButton)) Fail("after Stop: Start %s, Stop %s",
        Enabled(kStartButton) ? "enabled" : "disabled", Enabled(kStopButton) ? "enabled" : "disabled");
    ExpectEqual(RunningTimers(), 0, "timers running after Stop");
  }
  if (closeMain) {
    CloseToolWindow(kMainWindow, cycle % 4 < 2);
    ++result->reopenings;
    if (keepHelpOpen) {
      if (LiveWindow(kHelpWindow) == nullptr) Fail("closing the main window closed the help window");
      CheckCounts("main window closed, help window open");
      CloseToolWindow(kHelpWindow, true);
    }
  }
  ProcessWaitingMessages();
  CheckCounts(closeMain ? "all windows closed" : "after Stop");

  // Every tick handed to a handler is one press, down and up; nothing held.
  const bool pressed = WaitFor([&] {
    for (int k = 0; k < kKeys; ++k) {
      const long ticks = traffic.delivered[k] - trafficBefore.delivered[k];
      if (keyTally[k].downs - keysBefore.downs[k] != ticks || keyTally[k].ups - keysBefore.ups[k] != ticks) {
        return false;
      }
    }
    return true;
  });
  const DWORD elapsed = GetTickCount() - started;
  const KeySnapshot keysAfter = Keys();
  for (int k = 0; k < kKeys; ++k) {
    const long ticks = traffic.delivered[k] - trafficBefore.delivered[k];
    const long downs = keysAfter.downs[k] - keysBefore.downs[k];
    const long ups = keysAfter.ups[k] - keysBefore.ups[k];
    if (!pressed && (downs != ticks || ups != ticks)) {
      Fail("%s: %ld ticks delivered but %ld downs and %ld ups recorded", kKeyName[k], ticks, downs, ups);
    }
    if (keysAfter.unpaired[k] != keysBefore.unpaired[k]) ReportUnpaired(k);
    if (KeyHeld(k)) Fail("%s is left held down", kKeyName[k]);
    // A timer cannot tick faster than its period (the window system's
    // minimum at least); a stopped one can still deliver the one tick that
    // was waiting when it stopped.
    const long period = rate[k]->period;
    const long most = period > 0 ? static_cast<long>(elapsed) / (period < kTimerMinimumMs ? kTimerMinimumMs : period) + 2 : 1;
    if (ticks > most) Fail("%s: %ld ticks in %lu ms at period %ld (at most %ld)", kKeyName[k], ticks,
                           static_cast<unsigned long>(elapsed), period, most);
    result->presses[k] += downs;
  }
  if (traffic.keysToTool != trafficBefore.keysToTool) {
    Fail("%ld presses landed in the tool's windows", traffic.keysToTool - trafficBefore.keysToTool);
  }

  if (closeMain) {
    RaisePeak(cycle < cycles / 2 ? &result->firstHalf : &result->secondHalf, MemoryNow());
  }
  ++result->cycles;
}

void RunPhaseOne(long cycles, int reopenEvery) {
  phase = "cycle";
  const int failuresBefore = failures;
  const DWORD started = GetTickCount();
  PhaseOne result;
  CheckCounts("before the first window");  // all 0
  HHOOK hook = SetWindowsHookExA(WH_GETMESSAGE, GetMessageHook, nullptr, GetCurrentThreadId());
  if (hook == nullptr) Fail("no message hook");

  for (long cycle = 0; cycle < cycles && !TooManyFailures(); ++cycle) Cycle(cycle, reopenEvery, cycles, &result);

  // Every window closed; the window kit still holds one icon pair per window kind.
  step = cycles;
  for (const WindowDesc* window : {&kHelpWindow, &kMainWindow}) CloseToolWindow(*window, true);
  CheckCounts("at the end");
  if (HeldIcons(kMainWindow).big == nullptr || HeldIcons(kHelpWindow).small == nullptr) {
    Fail("the window kit holds no icons: the checks of icons would prove nothing");
  }
  const long iconsBeforeShutdown = Live(CountedObject::Icon);
  Shutdown();
  ExpectEqual(Live(CountedObject::Icon), 0, "live icons after Shutdown");
  ExpectEqual(Live(CountedObject::Window), 0, "live windows after Shutdown");
  ExpectEqual(Live(CountedObject::Brush), 0, "live brushes after Shutdown");
  ExpectEqual(Live(CountedObject::Timer), 0, "running timers after Shutdown");
  if (hook != nullptr) UnhookWindowsHookEx(hook);

  const std::string memory = CompareHalves(result.firstHalf, result.secondHalf, result.cycles, cycles, reopenEvery);
  Say("soak: in-process: %s: %ld cycles in %lu s, %ld closings and reopenings; %ld A and %ld Space presses for as many "
      "ticks handed to a handler, %ld ticks dropped while a window was built; icons %ld until Shutdown, then "
      "%ld; windows %ld, brushes %ld, timers %ld; %s",
      failures == failuresBefore ? "ok" : "FAILED", result.cycles,
      static_cast<unsigned long>((GetTickCount() - started) / 1000), result.reopenings, result.presses[kKeyA],
      result.presses[kKeySpace], traffic.dropped[kKeyA] + traffic.dropped[kKeySpace], iconsBeforeShutdown,
      Live(CountedObject::Icon), Live(CountedObject::Window), Live(CountedObject::Brush),
      Live(CountedObject::Timer), memory.c_str());
}

// ---- Phase 2: the tool in processes of its own ----

// What a counted run prints at its end.
const char kCountsLine[] = "counts";

std::string CountsText() {
  char line[160];
  std::snprintf(line, sizeof line, "windows=%ld brushes=%ld icons=%ld timers=%ld", Live(CountedObject::Window),
                Live(CountedObject::Brush), Live(CountedObject::Icon), Live(CountedObject::Timer));
  return line;
}

// --tool: the tool as its executable runs it, counted.
int RunCountedTool() {
  const int exitCode = ProgramEntry();
  // The loop has ended: every window is gone, the icons are still held.
  const std::string before = CountsText();
  Shutdown();
  Say("%s before-shutdown %s after-shutdown %s", kCountsLine, before.c_str(), CountsText().c_str());
  return exitCode;
}

bool SendTo(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  DWORD_PTR result = 0;
  return SendMessageTimeoutA(hwnd, message, wParam, lParam, SMTO_ABORTIFHUNG, test::kTimeoutMs, &result) != 0;
}

void RunInProcess(long run, bool counted, bool withHelp) {
  step = run;
  test::Process tool(counted ? "afk_soak.exe" : "quolmar-afk.exe", counted ? "--tool" : "", counted);
  if (!tool.started()) return Fail("the tool did not start: %s", tool.StartError().c_str());
  HWND main = tool.WaitForTopWindow(kMainTitle, "QuolmarWindow");
  if (main == nullptr) return Fail("the main window did not appear");
  ReturnForeground();
  HWND control[kMainControlCount];
  for (int i = 0; i < kMainControlCount; ++i) {
    control[i] = GetDlgItem(main, ControlId(i));
    if (control[i] == nullptr) return Fail("the main window has no control %d", i);
  }
  SendTo(control[kAttackBox], WM_SETTEXT, 0, reinterpret_cast<LPARAM>("100"));
  SendTo(control[kPickupBox], WM_SETTEXT, 0, reinterpret_cast<LPARAM>("50"));

  const KeySnapshot before = Keys();
  const DWORD started = GetTickCount();
  SendTo(control[kStartButton], BM_CLICK, 0, 0);
  ReturnForeground();
  if (!WaitFor([&] { return keyTally[kKeyA].downs - before.downs[kKeyA] >= 3 && keyTally[kKeySpace].downs - before.downs[kKeySpace] >= 3; })) {
    Fail("too few presses after Start: %ld A, %ld Space", keyTally[kKeyA].downs - before.downs[kKeyA],
         keyTally[kKeySpace].downs - before.downs[kKeySpace]);
  }
  if (withHelp) {
    SendTo(control[kHelpButton], BM_CLICK, 0, 0);
    HWND help = tool.WaitForTopWindow(kHelpTitle, "QuolmarWindow");
    ReturnForeground();
    if (help == nullptr) {
      Fail("Help did not open the help window");
    } else {
      SendTo(help, WM_CLOSE, 0, 0);
      if (!WaitFor([&] { return !IsWindow(help); })) Fail("the help window did not close");
    }
  }
  SendTo(control[kStopButton], BM_CLICK, 0, 0);
  ReturnForeground();
  // A click that arrives while the tool is inside a handler (a press waiting
  // for the keyboard hooks) is taken once that handler is done.
  if (!WaitFor([&] { return IsWindowEnabled(control[kStartButton]) && !IsWindowEnabled(control[kStopButton]); })) {
    Fail("after Stop the buttons are not back");
  }
  // Every press has its up: none lost between the two, none held.
  if (!WaitFor([&] {
        for (int k = 0; k < kKeys; ++k) {
          if (keyTally[k].downs != keyTally[k].ups) return false;
        }
        return true;
      })) {
    Fail("a key went down without coming up");
  }
  // Nothing reached the tool's own controls: the boxes hold what was typed.
  if (test::TextOf(control[kAttackBox]) != "100" || test::TextOf(control[kPickupBox]) != "50") {
    Fail("the rate boxes changed: \"%s\", \"%s\"", test::TextOf(control[kAttackBox]).c_str(),
         test::TextOf(control[kPickupBox]).c_str());
  }
  SendTo(main, WM_CLOSE, 0, 0);
  DWORD exitCode = 12345;
  if (!tool.WaitExit(&exitCode)) return Fail("the tool did not end after WM_CLOSE");
  ExpectEqual(static_cast<long>(exitCode), 0, "the tool's exit code");

  const DWORD elapsed = GetTickCount() - started;
  const KeySnapshot after = Keys();
  const long periods[kKeys] = {10, 20};
  for (int k = 0; k < kKeys; ++k) {
    const long downs = after.downs[k] - before.downs[k];
    const long most = static_cast<long>(elapsed) / periods[k] + 2;
    if (downs > most) Fail("%s: %ld presses in %lu ms at period %ld (at most %ld)", kKeyName[k], downs,
                           static_cast<unsigned long>(elapsed), periods[k], most);
    if (after.unpaired[k] != before.unpaired[k]) ReportUnpaired(k);
    if (KeyHeld(k)) Fail("%s is left held down", kKeyName[k]);
  }

  if (counted) {
    const std::string icons = withHelp ? "4" : "2";
    const std::string expected = std::string(kCountsLine) + " before-shutdown windows=0 brushes=0 icons=" + icons +
                                 " timers=0 after-shutdown windows=0 brushes=0 icons=0 timers=0\n";
    const std::string output = tool.Output();
    if (output != expected) Fail("the counted tool reported \"%s\", expected \"%s\"", output.c_str(), expected.c_str());
  }
}

void RunPhaseTwo(long runs) {
  phase = "run";
  if (TooManyFailures()) {
    Say("soak: processes: skipped after too many failures");
    return;
  }
  long done = 0, counted = 0;
  const int failuresBefore = failures;
  const DWORD started = GetTickCount();
  for (long run = 0; run < runs && !TooManyFailures(); ++run) {
    const bool isCounted = run % 2 == 1;
    RunInProcess(run, isCounted, run % 4 >= 2);
    ++done;
    counted += isCounted;
  }
  const bool ok = failures == failuresBefore;
  Say("soak: processes: %s: %ld runs (%ld of the product, %ld counted) in %lu s, %s", ok ? "ok" : "FAILED", done,
      done - counted, counted, static_cast<unsigned long>((GetTickCount() - started) / 1000),
      ok ? "each ended by WM_CLOSE with exit code 0, the counted ones with every count at 0"
         : "see the failures above");
}

// The value after the last `name` among the arguments, or `fallback`.
long Argument(int argc, char** argv, const char* name, long fallback) {
  long value = fallback;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], name) == 0) value = std::strtol(argv[i + 1], nullptr, 10);
  }
  return value;
}

}  // namespace
}  // namespace afk::soak

int main(int argc, char** argv) {
  using namespace afk::soak;
  if (argc > 1 && std::strcmp(argv[1], "--tool") == 0) return RunCountedTool();

  // The defaults are the short run.
  const long cycles = Argument(argc, argv, "--cycles", 100);
  const long reopenEvery = Argument(argc, argv, "--reopen-every", 5);
  const long runs = Argument(argc, argv, "--processes", 20);
  if (cycles < 1 || reopenEvery < 1 || runs < 0) {
    Say("usage: afk_soak.exe [--cycles N>0] [--reopen-every K>0] [--processes P>=0]");
    return 2;
  }
  afk::ResetFloatingPointUnit();
  if (!recorder.Start()) {
    Say("soak: FAIL: no recorder window or keyboard hook");
    return 1;
  }
  const DWORD started = GetTickCount();
  ReturnForeground();
  RunPhaseOne(cycles, static_cast<int>(reopenEvery));
  RunPhaseTwo(runs);
  recorder.Stop();
  Say("soak: %s in %lu s (%d failures); key-ups not injected, the window system's own: %ld of A, %ld of Space",
      failures == 0 ? "passed" : "FAILED", static_cast<unsigned long>((GetTickCount() - started) / 1000), failures,
      keyTally[kKeyA].notInjected.load(), keyTally[kKeySpace].notInjected.load());
  return failures == 0 ? 0 : 1;
}
