// The running tool driven as the player drives it, for the tests of auto-play:
// its main window found and its controls by index, real clicks on its buttons,
// a window of this program that takes the foreground (and so the presses),
// and every key event that enters the system's keyboard input, recorded.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/main_window.h"
#include "tests/wine/support.h"
#include "tests/wine/tool_window.h"

namespace afk::test {

constexpr DWORD kKeyA = 'A';
constexpr DWORD kKeySpace = VK_SPACE;

// Under Wine GetTickCount() moves in steps of about 16 ms, while the time
// stamps of key events are taken to the millisecond: a press made just
// before a moment this program saw may carry a slightly later stamp.
constexpr DWORD kClockSlackMs = 40;

// The first press of a key comes one period after Start: not much earlier,
// and within a generous delay.
constexpr double kEarliestFirstPress = 0.7;  // of a period
constexpr DWORD kFirstPressLateMs = 600;

// The tool's message for a box that holds no usable rate (code page 936 bytes).
inline constexpr char kAttackRateMessage[] = "打怪次数必须是一个不为0的数字！";
inline constexpr char kPickupRateMessage[] = "捡物次数必须是一个不为0的数字！";

std::string KeyName(DWORD vk);

// The recorded events, one line each, time from `origin`: for failure messages.
std::string Timeline(const std::vector<KeyEvent>& events, DWORD origin);

// Each event is A or Space, with scan code 0 and the injected flag; each
// press is a down and then an up of the same key, with no other event in
// between; no key is left down at the end. The window system's own key-ups
// (WithoutWindowSystemKeyUps) are not the tool's: left out.
testing::AssertionResult WellFormedPresses(const std::vector<KeyEvent>& recorded);

// The text of a message box: its longest static text.
std::string MessageOf(HWND box);
int ChildrenOfClass(HWND parent, const char* className);

class AutoPlayTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(recorder_.installed());
    ASSERT_NO_FATAL_FAILURE(OpenMainWindow(tool_, focusWitness_, &main_, control_));
    ASSERT_TRUE(ShowsIdle());
  }

  HWND Control(int index) const { return control_[index]; }

  bool ShowsRunning() const {
    return !IsWindowEnabled(Control(kStartButton)) && IsWindowEnabled(Control(kStopButton));
  }
  bool ShowsIdle() const {
    return IsWindowEnabled(Control(kStartButton)) && !IsWindowEnabled(Control(kStopButton));
  }

  void SetRate(int box, const std::string& text) {
    SendMessageA(Control(box), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    ASSERT_EQ(TextOf(Control(box)), text);
  }

  // Clicks a button with the mouse and waits until the buttons show the
  // state that the click leads to. `clickedAt`: the time just before the click.
  void ClickAndWait(int button, bool running, DWORD* clickedAt) {
    *clickedAt = GetTickCount();
    ClickCentre(Control(button));
    ASSERT_TRUE(WaitFor([&] { return running ? ShowsRunning() : ShowsIdle(); }))
        << "the buttons do not show the " << (running ? "running" : "idle") << " state";
  }
  void ClickStart(DWORD* clickedAt) { ClickAndWait(kStartButton, true, clickedAt); }
  // Returns, in `handledAt`, a time at which the Stop has certainly been handled.
  void ClickStop(DWORD* handledAt) {
    DWORD clickedAt;
    ClickAndWait(kStopButton, false, &clickedAt);
    *handledAt = GetTickCount();
  }

  // The tool's message box, a dialog of its own captioned "错误", and its help window.
  HWND MessageBoxWindow() const { return tool_.FindTopWindow("错误", "#32770"); }
  HWND HelpWindow() const { return tool_.FindTopWindow(kHelpTitle, kToolClass); }

  // This program's window takes the foreground: the presses land there.
  void TakeKeys() { ASSERT_TRUE(sink_.TakeForeground()); }

  // The tool in front, Tab walks its focus to `control`.
  void TabTo(int control) {
    for (int tabs = 0; FocusOfThread(main_) != Control(control); ++tabs) {
      ASSERT_LT(tabs, kMainControlCount) << "Tab never reached control " << control;
      const HWND before = FocusOfThread(main_);
      PressKey(VK_TAB);
      ASSERT_TRUE(WaitFor([&] { return FocusOfThread(main_) != before; }));
    }
  }

  // Observes until `ms` after `origin`.
  static void ObserveUntil(DWORD origin, DWORD ms) {
    const DWORD passed = GetTickCount() - origin;
    if (passed < ms) Observe(ms - passed);
  }

  // Presses (key-downs) of a key, stamped after `from` and at most `spanMs` later.
  static constexpr DWORD kForever = 0x7FFFFFFF;
  std::vector<DWORD> PressTimes(DWORD vk, DWORD from, DWORD spanMs = kForever) const {
    std::vector<DWORD> times;
    for (const KeyEvent& e : recorder_.events()) {
      const LONG after = static_cast<LONG>(e.time - from);
      if (e.vk == vk && !e.up && after > 0 && after <= static_cast<LONG>(spanMs)) times.push_back(e.time);
    }
    return times;
  }
  int Presses(DWORD vk, DWORD from, DWORD spanMs = kForever) const {
    return static_cast<int>(PressTimes(vk, from, spanMs).size());
  }
  int ToolPresses(DWORD from) const { return Presses(kKeyA, from) + Presses(kKeySpace, from); }

  // The first press of a key after `start` came about one `periodMs` later.
  void ExpectFirstPressAfter(DWORD vk, DWORD start, double periodMs) const {
    const std::vector<DWORD> times = PressTimes(vk, start);
    ASSERT_FALSE(times.empty()) << KeyName(vk) << " was never pressed" << Timeline(recorder_.events(), start);
    const long delay = static_cast<long>(times.front() - start);
    EXPECT_GE(delay, static_cast<long>(kEarliestFirstPress * periodMs)) << KeyName(vk) << Timeline(recorder_.events(), start);
    EXPECT_LE(delay, static_cast<long>(periodMs + kFirstPressLateMs)) << KeyName(vk) << Timeline(recorder_.events(), start);
  }

  FocusWitness focusWitness_;  // first: held from before the tool starts
  KeyRecorder recorder_;
  ForegroundWindow sink_;
  Process tool_{"quolmar-afk.exe"};
  HWND main_ = nullptr;
  HWND control_[kMainControlCount] = {};
};

}  // namespace afk::test
