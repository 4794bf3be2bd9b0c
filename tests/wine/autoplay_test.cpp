// Auto-play as the player sees it: the running tool, driven with real input
// from this program, which records every key event that enters the system's
// keyboard input with a low-level hook. A window of this program takes the
// foreground after Start, so the tool's presses land there, not in the tool.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "tests/wine/autoplay_fixture.h"

namespace afk::test {
namespace {

// What WellFormedPresses takes and what it refuses, on made-up records.
struct RecordCase {
  const char* name;
  std::vector<KeyEvent> events;  // vk, scan code, up, injected, time
  bool wellFormed;
};

TEST(WellFormedPressesCheck, TakesThePressesAndTheWindowSystemsKeyUpsOnly) {
  const DWORD a = kKeyA, space = kKeySpace;
  const RecordCase cases[] = {
    {"presses in turn", {{a, 0, false, true, 1}, {a, 0, true, true, 1}, {space, 0, false, true, 2}, {space, 0, true, true, 2}}, true},
    // The window system's own key-ups, as Wine 10 hands them to the hooks.
    {"the window system's key-up inside a press",
     {{a, 0, false, true, 1}, {a, 0, true, false, 1}, {a, 0, true, true, 1}}, true},
    {"the window system's key-up after a press",
     {{a, 0, false, true, 1}, {a, 0, true, true, 1}, {a, 0, true, false, 2}, {space, 0, false, true, 3}, {space, 0, true, true, 3}}, true},
    {"a press not injected", {{a, 0, false, false, 1}, {a, 0, true, false, 1}}, false},
    {"a key-down not injected inside a press", {{a, 0, false, true, 1}, {a, 0, false, false, 1}, {a, 0, true, true, 1}}, false},
    {"a key-up only from the window system", {{a, 0, false, true, 1}, {a, 0, true, false, 1}}, false},
    {"a press inside a press", {{a, 0, false, true, 1}, {space, 0, false, true, 1}, {space, 0, true, true, 1}, {a, 0, true, true, 1}}, false},
    {"a key left down", {{a, 0, false, true, 1}}, false},
    {"a key-up without its key-down", {{space, 0, true, true, 1}}, false},
    {"a scan code", {{a, 30, false, true, 1}, {a, 30, true, true, 1}}, false},
    {"another key", {{VK_RETURN, 0, false, true, 1}, {VK_RETURN, 0, true, true, 1}}, false},
  };
  for (const RecordCase& c : cases) {
    EXPECT_EQ(static_cast<bool>(WellFormedPresses(c.events)), c.wellFormed) << c.name;
  }
}

// ---------------------------------------------------------------------------
// Rates: each key at its own rate, the first press one period after Start.

struct RateCase {
  const char* name;
  const char* attack;  // the texts typed into the two boxes
  const char* pickup;
};

void PrintTo(const RateCase& c, std::ostream* os) { *os << c.name; }

class AutoPlayRates : public AutoPlayTest, public testing::WithParamInterface<RateCase> {};

TEST_P(AutoPlayRates, EachKeyAtItsRateFromOnePeriodAfterStart) {
  constexpr DWORD kRunMs = 3500;
  const RateCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(SetRate(kAttackBox, c.attack));
  ASSERT_NO_FATAL_FAILURE(SetRate(kPickupBox, c.pickup));
  DWORD started;
  ASSERT_NO_FATAL_FAILURE(ClickStart(&started));
  ASSERT_NO_FATAL_FAILURE(TakeKeys());
  ObserveUntil(started, kRunMs);
  DWORD stopped;
  ASSERT_NO_FATAL_FAILURE(ClickStop(&stopped));
  Observe(200);  // the hook has seen every event of the last press

  const struct {
    DWORD vk;
    double rate;
  } keys[] = {{kKeyA, std::atof(c.attack)}, {kKeySpace, std::atof(c.pickup)}};
  for (const auto& key : keys) {
    SCOPED_TRACE(KeyName(key.vk));
    const double expected = key.rate * kRunMs / 1000;
    const int presses = Presses(key.vk, started, kRunMs);
    EXPECT_GE(presses, 0.6 * expected - 1) << Timeline(recorder_.events(), started);
    EXPECT_LE(presses, expected + 1) << Timeline(recorder_.events(), started);
    ExpectFirstPressAfter(key.vk, started, 1000 / key.rate);
  }
  EXPECT_TRUE(WellFormedPresses(recorder_.events())) << Timeline(recorder_.events(), started);
}

INSTANTIATE_TEST_SUITE_P(, AutoPlayRates,
                         testing::Values(RateCase{"OncePerSecondEach", "1", "1"},
                                         RateCase{"TenAndFour", "10", "4"},
                                         // both timers due at the same moments
                                         RateCase{"TwentyBoth", "20", "20"}),
                         [](const testing::TestParamInfo<RateCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Start and Stop.

TEST_F(AutoPlayTest, StopEndsThePressesAndStartBeginsAfresh) {
  DWORD first;
  ASSERT_NO_FATAL_FAILURE(ClickStart(&first));
  ASSERT_NO_FATAL_FAILURE(TakeKeys());
  ASSERT_TRUE(WaitFor([&] { return Presses(kKeyA, first) > 0 && Presses(kKeySpace, first) > 0; }))
      << Timeline(recorder_.events(), first);

  DWORD stopped;
  ASSERT_NO_FATAL_FAILURE(ClickStop(&stopped));
  // Longer than a period, and until just before the next-but-one tick of the
  // first Start's rhythm, which a restart must not follow.
  ObserveUntil(stopped, 1200);
  ObserveUntil(first, 2900);
  EXPECT_EQ(ToolPresses(stopped + kClockSlackMs), 0) << "pressed after Stop" << Timeline(recorder_.events(), first);

  DWORD again;
  ASSERT_NO_FATAL_FAILURE(ClickStart(&again));
  ASSERT_NO_FATAL_FAILURE(TakeKeys());
  ASSERT_TRUE(WaitFor([&] { return Presses(kKeyA, again) > 0 && Presses(kKeySpace, again) > 0; }))
      << Timeline(recorder_.events(), again);
  ExpectFirstPressAfter(kKeyA, again, 1000);
  ExpectFirstPressAfter(kKeySpace, again, 1000);
  DWORD end;
  ASSERT_NO_FATAL_FAILURE(ClickStop(&end));
  Observe(200);
  EXPECT_TRUE(WellFormedPresses(recorder_.events())) << Timeline(recorder_.events(), first);
}

TEST_F(AutoPlayTest, ClosingTheMainWindowEndsThePressesThoughHelpStaysOpen) {
  ASSERT_NO_FATAL_FAILURE(SetRate(kAttackBox, "10"));
  ASSERT_NO_FATAL_FAILURE(SetRate(kPickupBox, "10"));
  DWORD started;
  ASSERT_NO_FATAL_FAILURE(ClickStart(&started));
  ClickCentre(Control(kHelpButton));
  HWND help = tool_.WaitForTopWindow(kHelpTitle, kToolClass);
  ASSERT_NE(help, nullptr);
  ASSERT_NO_FATAL_FAILURE(TakeKeys());
  ASSERT_TRUE(WaitFor([&] { return Presses(kKeyA, started) >= 3 && Presses(kKeySpace, started) >= 3; }));

  PostMessageA(main_, WM_CLOSE, 0, 0);
  ASSERT_TRUE(WaitFor([&] { return !IsWindow(main_); }));
  const DWORD closed = GetTickCount();
  Observe(1000);
  EXPECT_EQ(ToolPresses(closed + kClockSlackMs), 0) << Timeline(recorder_.events(), closed);
  EXPECT_TRUE(tool_.Running()) << "the help window keeps the tool running";
  EXPECT_TRUE(IsWindow(help));

  PostMessageA(help, WM_CLOSE, 0, 0);
  DWORD code = 1;
  ASSERT_TRUE(tool_.WaitExit(&code));
  EXPECT_EQ(code, 0u);
}

// ---------------------------------------------------------------------------
// A rate that gives no positive period leaves its timer stopped.

struct StoppedKeyCase {
  const char* name;
  const char* attack;
  const char* pickup;
  DWORD silent;  // the key that is never pressed
};

void PrintTo(const StoppedKeyCase& c, std::ostream* os) { *os << c.name; }

class AutoPlayStoppedKey : public AutoPlayTest, public testing::WithParamInterface<StoppedKeyCase> {};

TEST_P(AutoPlayStoppedKey, NeverPressedWhileTheOtherGoesOn) {
  const StoppedKeyCase& c = GetParam();
  const DWORD going = c.silent == kKeyA ? kKeySpace : kKeyA;
  ASSERT_NO_FATAL_FAILURE(SetRate(kAttackBox, c.attack));
  ASSERT_NO_FATAL_FAILURE(SetRate(kPickupBox, c.pickup));
  DWORD started;
  ASSERT_NO_FATAL_FAILURE(ClickStart(&started));
  ASSERT_NO_FATAL_FAILURE(TakeKeys());
  // About one second at 10 a second.
  ASSERT_TRUE(WaitFor([&] { return Presses(going, started) >= 10; })) << Timeline(recorder_.events(), started);
  EXPECT_EQ(Presses(c.silent, started), 0) << Timeline(recorder_.events(), started);
  EXPECT_TRUE(ShowsRunning());
  DWORD stopped;
  ASSERT_NO_FATAL_FAILURE(ClickStop(&stopped));
  Observe(200);
  EXPECT_TRUE(WellFormedPresses(recorder_.events())) << Timeline(recorder_.events(), started);
}

INSTANTIATE_TEST_SUITE_P(, AutoPlayStoppedKey,
                         testing::Values(StoppedKeyCase{"AttackAbove1000", "5000", "10", kKeyA},
                                         StoppedKeyCase{"AttackNegative", "-2", "10", kKeyA},
                                         StoppedKeyCase{"PickupAbove1000", "10", "5000", kKeySpace},
                                         StoppedKeyCase{"PickupNegative", "10", "-2", kKeySpace}),
                         [](const testing::TestParamInfo<StoppedKeyCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// A text with no usable rate: a message, then the box to type over.

struct ZeroRateCase {
  const char* name;
  int box;           // the box holding the text
  const char* text;  // gives a zero rate
};

void PrintTo(const ZeroRateCase& c, std::ostream* os) { *os << c.name; }

class AutoPlayZeroRate : public AutoPlayTest, public testing::WithParamInterface<ZeroRateCase> {};

TEST_P(AutoPlayZeroRate, MessageThenTheBoxSelectedAndNothingStarted) {
  const ZeroRateCase& c = GetParam();
  const int other = c.box == kAttackBox ? kPickupBox : kAttackBox;
  const std::string expected = c.box == kAttackBox ? kAttackRateMessage : kPickupRateMessage;
  ASSERT_NO_FATAL_FAILURE(SetRate(c.box, c.text));
  // The other box would press its key 10 times a second, had it started.
  ASSERT_NO_FATAL_FAILURE(SetRate(other, "10"));

  DWORD clicked;
  ASSERT_NO_FATAL_FAILURE(ClickAndWait(kStartButton, false, &clicked));
  HWND box = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (box = MessageBoxWindow()) != nullptr; })) << "no message box";
  EXPECT_EQ(GetWindow(box, GW_OWNER), main_);
  EXPECT_EQ(Hex(MessageOf(box)), Hex(expected));
  EXPECT_EQ(ChildrenOfClass(box, "Button"), 1) << "only OK";
  EXPECT_TRUE(ShowsIdle());
  Observe(600);
  EXPECT_EQ(ToolPresses(clicked), 0) << "pressed while the message is up" << Timeline(recorder_.events(), clicked);
  EXPECT_TRUE(ShowsIdle());

  ASSERT_TRUE(BringToForeground(box));
  PressKey(VK_RETURN);
  ASSERT_TRUE(WaitFor([&] { return MessageBoxWindow() == nullptr; })) << "Enter did not close the message";
  EXPECT_TRUE(WaitFor([&] { return FocusOfThread(main_) == Control(c.box); })) << "the focus is elsewhere";
  EXPECT_EQ(TextOf(Control(c.box)), c.text);
  const LRESULT selection = SendMessageA(Control(c.box), EM_GETSEL, 0, 0);
  EXPECT_EQ(LOWORD(selection), 0);
  EXPECT_EQ(HIWORD(selection), std::string(c.text).size()) << "the whole text is selected";
  EXPECT_TRUE(ShowsIdle());
  const DWORD dismissed = GetTickCount();
  Observe(600);
  EXPECT_EQ(ToolPresses(clicked), 0) << "pressed after the message" << Timeline(recorder_.events(), clicked);
  ASSERT_TRUE(tool_.Running());

  // Still usable: a valid rate in the box, and Start works.
  ASSERT_NO_FATAL_FAILURE(SetRate(c.box, "10"));
  DWORD started;
  ASSERT_NO_FATAL_FAILURE(ClickStart(&started));
  ASSERT_NO_FATAL_FAILURE(TakeKeys());
  EXPECT_TRUE(WaitFor([&] { return Presses(kKeyA, started) >= 3 && Presses(kKeySpace, started) >= 3; }))
      << Timeline(recorder_.events(), dismissed);
}

INSTANTIATE_TEST_SUITE_P(, AutoPlayZeroRate,
                         testing::Values(ZeroRateCase{"AttackEmpty", kAttackBox, ""},
                                         ZeroRateCase{"AttackZero", kAttackBox, "0"},
                                         ZeroRateCase{"AttackNoNumber", kAttackBox, "abc"},
                                         ZeroRateCase{"AttackTooSmall", kAttackBox, "1e-46"},
                                         ZeroRateCase{"PickupEmpty", kPickupBox, ""},
                                         ZeroRateCase{"PickupZero", kPickupBox, "0"},
                                         ZeroRateCase{"PickupNoNumber", kPickupBox, "abc"},
                                         ZeroRateCase{"PickupTooSmall", kPickupBox, "1e-46"}),
                         [](const testing::TestParamInfo<ZeroRateCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// The boxes are read at Start only.

TEST_F(AutoPlayTest, ChangingABoxWhileRunningWaitsForTheNextStart) {
  constexpr DWORD kRunMs = 2000;
  ASSERT_NO_FATAL_FAILURE(SetRate(kAttackBox, "10"));
  ASSERT_NO_FATAL_FAILURE(SetRate(kPickupBox, "1"));
  DWORD first;
  ASSERT_NO_FATAL_FAILURE(ClickStart(&first));
  ASSERT_NO_FATAL_FAILURE(TakeKeys());
  ASSERT_NO_FATAL_FAILURE(SetRate(kAttackBox, "1"));
  ASSERT_NO_FATAL_FAILURE(SetRate(kPickupBox, "10"));
  ObserveUntil(first, kRunMs);
  // About 20 A and 2 Space at the rates of Start; the reverse at the new ones.
  EXPECT_GE(Presses(kKeyA, first, kRunMs), 12) << Timeline(recorder_.events(), first);
  EXPECT_LE(Presses(kKeySpace, first, kRunMs), 3) << Timeline(recorder_.events(), first);

  DWORD stopped;
  ASSERT_NO_FATAL_FAILURE(ClickStop(&stopped));
  DWORD second;
  ASSERT_NO_FATAL_FAILURE(ClickStart(&second));
  ASSERT_NO_FATAL_FAILURE(TakeKeys());
  ObserveUntil(second, kRunMs);
  EXPECT_LE(Presses(kKeyA, second, kRunMs), 3) << Timeline(recorder_.events(), second);
  EXPECT_GE(Presses(kKeySpace, second, kRunMs), 12) << Timeline(recorder_.events(), second);
  EXPECT_EQ(TextOf(Control(kAttackBox)), "1");
  EXPECT_EQ(TextOf(Control(kPickupBox)), "10");
}

// ---------------------------------------------------------------------------
// The presses go to whatever has the focus, the tool's own buttons included.

TEST_F(AutoPlayTest, SpaceFromTheToolClicksItsFocusedStopButton) {
  // Space five times a second; A only after 100 s.
  ASSERT_NO_FATAL_FAILURE(SetRate(kAttackBox, "0.01"));
  ASSERT_NO_FATAL_FAILURE(SetRate(kPickupBox, "5"));
  DWORD started;
  ASSERT_NO_FATAL_FAILURE(ClickStart(&started));
  // The tool stays in front; Tab walks the focus to Stop.
  ASSERT_NO_FATAL_FAILURE(TabTo(kStopButton));
  const DWORD focused = GetTickCount();
  ASSERT_TRUE(WaitFor([&] { return ShowsIdle(); }, 2000)) << "the tool's Space did not click Stop"
                                                         << Timeline(recorder_.events(), started);
  const DWORD stopped = GetTickCount();
  EXPECT_GE(Presses(kKeySpace, focused - kClockSlackMs), 1) << "a Space of the tool did it";
  Observe(1000);
  EXPECT_EQ(ToolPresses(stopped + kClockSlackMs), 0) << Timeline(recorder_.events(), started);
  EXPECT_TRUE(tool_.Running());
}


// ---------------------------------------------------------------------------
// Slow presses. Under Wine the key press waits for the low-level keyboard
// hooks, so a slow hook, a busy machine or an emulated one makes each press
// take longer, up to longer than the period at 100 a second: the ticks are
// then always behind. Clicks and the ways of closing must still be taken at
// once, and the help window must open about as fast as while stopped.

// How long a click or a way of closing may take while both keys run (for the
// help window: how much longer than while stopped), whatever a press takes.
constexpr DWORD kPromptMs = 2000;

class SlowPressTest : public AutoPlayTest {
 protected:
  // From here on every key event waits `delayMs` in this program's hook.
  // Both keys at 100/s; Start's click is posted as the button reports it,
  // so that the focus stays where it is.
  void StartSlow(DWORD delayMs) {
    recorder_.OnEvent([delayMs](const KeyEvent&) { Sleep(delayMs); });
    ASSERT_NO_FATAL_FAILURE(SetRate(kAttackBox, "100"));
    ASSERT_NO_FATAL_FAILURE(SetRate(kPickupBox, "100"));
    started_ = GetTickCount();
    HWND start = Control(kStartButton);
    PostMessageA(main_, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(start), BN_CLICKED), reinterpret_cast<LPARAM>(start));
    ASSERT_TRUE(WaitFor([&] { return ShowsRunning(); })) << "Start was not taken";
  }

  // Until the presses have had time to fall behind their timers.
  void LetThemFallBehind() {
    ASSERT_TRUE(WaitFor([&] { return Presses(kKeyA, started_) >= 3 && Presses(kKeySpace, started_) >= 3; }))
        << Timeline(recorder_.events(), started_);
    ObserveUntil(started_, 1500);
  }


  // Posts a click of `button` and returns how long until `done` held; kForever when it did not.
  DWORD PostClick(int button, const std::function<bool()>& done) {
    const DWORD clicked = GetTickCount();
    PostMessageA(Control(button), BM_CLICK, 0, 0);
    if (!WaitFor(done)) return kForever;
    return GetTickCount() - clicked;
  }
  // A time that PostClick returned, for a report: kForever reads as "never".
  static std::string MsOrNever(DWORD ms) { return ms == kForever ? "never" : std::to_string(ms) + " ms"; }
  DWORD OpenHelp() { return PostClick(kHelpButton, [&] { return HelpWindow() != nullptr; }); }
  DWORD Stop() { return PostClick(kStopButton, [&] { return ShowsIdle(); }); }

  // No press after `moment` (the Stop the buttons show, or the end of the run once
  // the tool has exited), and every press of the tool whole.
  void ExpectStoppedAndWhole(const char* moment) {
    const DWORD idle = GetTickCount();
    Observe(500);
    EXPECT_EQ(ToolPresses(idle + kClockSlackMs), 0)
        << "pressed after " << moment << Timeline(recorder_.events(), started_);
    std::vector<KeyEvent> presses;  // without this program's own keys
    for (const KeyEvent& e : recorder_.events()) {
      if (e.vk == kKeyA || e.vk == kKeySpace) presses.push_back(e);
    }
    EXPECT_TRUE(WellFormedPresses(presses)) << Timeline(recorder_.events(), started_);
  }

  DWORD started_ = 0;
};

class AutoPlaySlowPresses : public SlowPressTest, public testing::WithParamInterface<DWORD> {};

TEST_P(AutoPlaySlowPresses, HelpOpensAndStopIsTakenAsPromptlyAsWhileStopped) {
  const DWORD helpStopped = OpenHelp();
  ASSERT_NE(helpStopped, kForever) << "the help window did not open while stopped";
  PostMessageA(HelpWindow(), WM_CLOSE, 0, 0);
  ASSERT_TRUE(WaitFor([&] { return HelpWindow() == nullptr; }));

  ASSERT_NO_FATAL_FAILURE(TakeKeys());
  ASSERT_NO_FATAL_FAILURE(StartSlow(GetParam()));
  ASSERT_NO_FATAL_FAILURE(LetThemFallBehind());
  const DWORD help = OpenHelp();
  const DWORD stop = Stop();
  std::printf("hook delay %lu ms: help window after %s (%lu ms while stopped), Stop taken after %s\n",
              static_cast<unsigned long>(GetParam()), MsOrNever(help).c_str(),
              static_cast<unsigned long>(helpStopped), MsOrNever(stop).c_str());
  EXPECT_LE(help, helpStopped + kPromptMs) << "the help window came late, or never";
  EXPECT_LE(stop, kPromptMs) << "Stop was taken late, or never";
  ExpectStoppedAndWhole("Stop");
}

// A Stop that arrives while Help's click is being handled is taken in its turn.
TEST_P(AutoPlaySlowPresses, StopPostedRightAfterHelpIsTakenToo) {
  ASSERT_NO_FATAL_FAILURE(TakeKeys());
  ASSERT_NO_FATAL_FAILURE(StartSlow(GetParam()));
  ASSERT_NO_FATAL_FAILURE(LetThemFallBehind());
  PostMessageA(Control(kHelpButton), BM_CLICK, 0, 0);
  PostMessageA(Control(kStopButton), BM_CLICK, 0, 0);
  EXPECT_TRUE(WaitFor([&] { return ShowsIdle(); }, kPromptMs)) << "Stop was not taken";
  EXPECT_TRUE(WaitFor([&] { return HelpWindow() != nullptr; }, kPromptMs)) << "the help window did not open";
  ExpectStoppedAndWhole("Stop");
}

// The tool in front with the focus on Help: its own Space clicks Help, again
// and again, while the help window is being opened.
TEST_P(AutoPlaySlowPresses, SpaceOnTheFocusedHelpButtonOpensOneHelpWindow) {
  ASSERT_NO_FATAL_FAILURE(TabTo(kHelpButton));
  ASSERT_NO_FATAL_FAILURE(StartSlow(GetParam()));
  EXPECT_TRUE(WaitFor([&] { return HelpWindow() != nullptr; }, kPromptMs))
      << "the help window did not open" << Timeline(recorder_.events(), started_);
  EXPECT_LE(Stop(), kPromptMs) << "Stop was taken late, or never";
  ExpectStoppedAndWhole("Stop");
  int helpWindows = 0;
  for (HWND top = GetTopWindow(nullptr); top != nullptr; top = GetWindow(top, GW_HWNDNEXT)) {
    DWORD pid = 0;
    GetWindowThreadProcessId(top, &pid);
    helpWindows += pid == tool_.pid() && TextOf(top) == kHelpTitle;
  }
  EXPECT_EQ(helpWindows, 1);
}

// From no delay to three times the period.
INSTANTIATE_TEST_SUITE_P(, AutoPlaySlowPresses, testing::Values(0, 5, 15, 30),
                         [](const testing::TestParamInfo<DWORD>& info) {
                           return "Hook" + std::to_string(info.param) + "ms";
                         });

// The ways of closing the main window, with presses that take longer than the period.
enum class CloseBy { Escape, AltF4, CloseBox };

class AutoPlaySlowClose : public SlowPressTest, public testing::WithParamInterface<CloseBy> {};

TEST_P(AutoPlaySlowClose, TakenPromptly) {
  // The tool is in front; its presses type into the box, which keeps the focus.
  // Tab puts it there, not a click: under Wine the pointer entering the window
  // has X tell the tool which keys are down, and the tool, behind with its
  // presses, may act on that only after Alt has gone down, and let go of it.
  ASSERT_NO_FATAL_FAILURE(TabTo(kAttackBox));
  ASSERT_NO_FATAL_FAILURE(StartSlow(15));
  ASSERT_NO_FATAL_FAILURE(LetThemFallBehind());
  ASSERT_EQ(FocusOfThread(main_), Control(kAttackBox));
  const DWORD asked = GetTickCount();
  switch (GetParam()) {
    case CloseBy::Escape:
      PressKey(VK_ESCAPE);
      break;
    case CloseBy::AltF4:
      PressChord(VK_MENU, VK_F4);
      break;
    case CloseBy::CloseBox: {
      const POINT box = CloseBoxCentre(main_);
      ASSERT_EQ(SendMessageA(main_, WM_NCHITTEST, 0, MAKELPARAM(box.x, box.y)), HTCLOSE);
      ClickAt(box);
      break;
    }
  }
  EXPECT_TRUE(WaitFor([&] { return !IsWindow(main_); }, kPromptMs))
      << "not closed within " << kPromptMs << " ms" << Timeline(recorder_.events(), asked);
  DWORD code = 12345;
  ASSERT_TRUE(tool_.WaitExit(&code)) << "the tool did not end";
  EXPECT_EQ(code, 0u);
  ExpectStoppedAndWhole("the end of the run");
}

std::string CloseByName(const testing::TestParamInfo<CloseBy>& info) {
  switch (info.param) {
    case CloseBy::Escape: return "Escape";
    case CloseBy::AltF4: return "AltF4";
    case CloseBy::CloseBox: return "CloseBox";
  }
  return "Unknown";
}

INSTANTIATE_TEST_SUITE_P(, AutoPlaySlowClose, testing::Values(CloseBy::Escape, CloseBy::AltF4, CloseBy::CloseBox),
                         CloseByName);

}  // namespace
}  // namespace afk::test
