// The key timers on real window-system timers, in this process: the main
// window is opened here and a hook of this thread watches every WM_TIMER
// that the thread takes from its queue. Its bounds are real time under this
// machine's Wine, and the guest's own time in the emulated machine, whose
// clock counts instructions (tests/vm/boot.sh).
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <ostream>
#include <vector>

#include "app/main_window.h"
#include "rate/rate_to_period.h"
#include "tests/wine/support.h"
#include "ui/event_delivery.h"
#include "ui/timer.h"
#include "ui/window.h"

namespace afk::test {
namespace {

struct TimerMessage {
  HWND hwnd;
  UINT_PTR id;
  DWORD time;  // when it was taken from the queue
};

class TimerMessages {
 public:
  TimerMessages() {
    active_ = this;
    hook_ = SetWindowsHookExA(WH_GETMESSAGE, Hook, nullptr, GetCurrentThreadId());
  }
  ~TimerMessages() {
    if (hook_ != nullptr) UnhookWindowsHookEx(hook_);
    active_ = nullptr;
  }
  bool installed() const { return hook_ != nullptr; }
  const std::vector<TimerMessage>& all() const { return messages_; }

  // When the messages to `hwnd` were taken, from the `skip`-th on.
  std::vector<DWORD> TimesOf(HWND hwnd, std::size_t skip = 0) const {
    std::vector<DWORD> times;
    for (std::size_t i = skip; i < messages_.size(); ++i) {
      if (messages_[i].hwnd == hwnd) times.push_back(messages_[i].time);
    }
    return times;
  }

 private:
  static LRESULT CALLBACK Hook(int code, WPARAM removal, LPARAM lParam) {
    const auto* msg = reinterpret_cast<const MSG*>(lParam);
    if (code == HC_ACTION && removal == PM_REMOVE && msg->message == WM_TIMER && active_ != nullptr) {
      active_->messages_.push_back({msg->hwnd, msg->wParam, GetTickCount()});
    }
    return CallNextHookEx(nullptr, code, removal, lParam);
  }

  static TimerMessages* active_;
  HHOOK hook_ = nullptr;
  std::vector<TimerMessage> messages_;
};

TimerMessages* TimerMessages::active_ = nullptr;

class AutoPlayTimer : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(messages_.installed());
    ASSERT_TRUE(OpenWindow(kMainWindow));
    attack_ = ControlWindow(kMainWindow, kAttackTimer);
    pickup_ = ControlWindow(kMainWindow, kPickupTimer);
    ASSERT_NE(attack_, nullptr);
    ASSERT_NE(pickup_, nullptr);
    main_ = GetParent(attack_);
    ASSERT_FALSE(TimerRunning(attack_));
    ASSERT_FALSE(TimerRunning(pickup_));
    // Each tick presses a key: into this window, not into the main window's buttons.
    ASSERT_TRUE(sink_.TakeForeground());
  }

  void TearDown() override {
    if (main_ != nullptr && IsWindow(main_)) DestroyWindow(main_);
  }

  TimerMessages messages_;
  ForegroundWindow sink_;
  HWND main_ = nullptr;
  HWND attack_ = nullptr;
  HWND pickup_ = nullptr;
};

TEST_F(AutoPlayTimer, TicksAreTimer1000OnEachTimersOwnWindow) {
  SetPeriod(attack_, 50);
  SetPeriod(pickup_, 70);
  EXPECT_TRUE(TimerRunning(attack_));
  EXPECT_TRUE(TimerRunning(pickup_));
  ASSERT_TRUE(WaitFor([&] { return messages_.TimesOf(attack_).size() >= 3 && messages_.TimesOf(pickup_).size() >= 3; }));
  for (const TimerMessage& m : messages_.all()) {
    if (m.hwnd != main_ && !IsChild(main_, m.hwnd)) continue;
    EXPECT_TRUE(m.hwnd == attack_ || m.hwnd == pickup_) << "a timer message to " << m.hwnd;
    EXPECT_EQ(m.id, kTimerId);
  }
}

// A second SetPeriod 200 ms after a first one.
struct PeriodChange {
  const char* name;
  PeriodMs first;
  PeriodMs second;
  bool restarts;  // the interval starts afresh from the second call
};

void PrintTo(const PeriodChange& c, std::ostream* os) { *os << c.name; }

// When a call was made: between `before` and `after` by this thread's clock.
struct Call {
  DWORD before;
  DWORD after;
};

Call SetPeriodNow(HWND timer, PeriodMs period) {
  Call call;
  call.before = GetTickCount();
  SetPeriod(timer, period);
  call.after = GetTickCount();
  return call;
}

// A look at this thread's queue: the time just before it, and how many ticks
// had been taken once it was done.
struct Look {
  DWORD at;
  std::size_t ticks;
};

// How far past its due time a first tick may be taken, and how long this
// thread may go without a look at its queue before it counts as stalled.
constexpr long kLateMs = 150;
constexpr long kStallMs = 100;

class AutoPlayTimerChange : public AutoPlayTimer, public testing::WithParamInterface<PeriodChange> {
 protected:
  // Takes this thread's messages, noting in `looks` each look at its queue and
  // the attack timer's ticks from the `seen`-th message on, until `done` holds
  // (false after kTimeoutMs).
  bool Watch(std::size_t seen, std::vector<Look>* looks, const std::function<bool()>& done) {
    const DWORD start = GetTickCount();
    for (;;) {
      const DWORD at = GetTickCount();
      ProcessWaitingMessages();
      looks->push_back({at, messages_.TimesOf(attack_, seen).size()});
      if (done()) return true;
      if (GetTickCount() - start > kTimeoutMs) return false;
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
  }
};

TEST_P(AutoPlayTimerChange, FirstTickFollowsTheRule) {
  const PeriodChange& c = GetParam();
  // A tick measures the timer only when this thread could take it. A loaded
  // machine (two Wine legs share two processors) can keep the thread off the
  // processor for longer than a period: past the first period before the second
  // call, so the rule is never put to the test; or from before the first tick
  // was due until after its bound, so it is taken late though it came on time.
  // Either makes the trial void, and it is made again. A tick before its time
  // fails at once, and so does one that a look at the queue past its bound did
  // not find.
  for (int trial = 1;; ++trial) {
    const std::size_t seen = messages_.all().size();
    std::vector<Look> looks;
    const Call first = SetPeriodNow(attack_, c.first);
    ASSERT_TRUE(Watch(seen, &looks, [&] { return GetTickCount() - first.after >= 200; }));
    const std::vector<DWORD> early = messages_.TimesOf(attack_, seen);
    if (!early.empty()) {
      ASSERT_GE(static_cast<long>(early[0] - first.before), c.first - 40) << "a tick before the first period had run";
      ASSERT_LT(trial, 3) << "in every trial, the first period ran out before the second call";
      SetPeriod(attack_, 0);
      Observe(100);  // a tick already waiting is taken before the next trial
      continue;
    }
    const Call second = SetPeriodNow(attack_, c.second);
    EXPECT_EQ(TimerPeriod(attack_), c.second);
    EXPECT_TRUE(TimerRunning(attack_));
    ASSERT_TRUE(Watch(seen, &looks, [&] { return looks.back().ticks >= 6; }));

    const std::vector<DWORD> ticks = messages_.TimesOf(attack_, seen);
    const Call& set = c.restarts ? second : first;
    const long period = c.restarts ? c.second : c.first;
    // Past the due time, by the clock before and after the call that set it.
    const long earliest = static_cast<long>(ticks[0] - set.before) - period;
    const long latest = static_cast<long>(ticks[0] - set.after) - period;
    // The last look that found no tick (the looks before the second call found none).
    std::size_t took = 1;
    while (looks[took].ticks == 0) ++took;
    const Look& empty = looks[took - 1];
    const long emptyLate = static_cast<long>(empty.at - set.after) - period;
    const long unlooked = static_cast<long>(ticks[0] - empty.at);
    if (latest > kLateMs && emptyLate <= kLateMs && unlooked > kStallMs) {
      ASSERT_LT(trial, 3) << "in every trial, this thread was stalled when the first tick was due; the last time "
                          << "it was taken " << latest << " ms after it, with no look at the queue for " << unlooked
                          << " ms";
      SetPeriod(attack_, 0);
      Observe(100);
      continue;
    }
    EXPECT_GE(earliest, -40) << "the first tick " << -earliest << " ms before its time";
    EXPECT_LE(latest, kLateMs) << "the first tick " << latest << " ms after its time (the "
                               << (c.restarts ? "second" : "first") << " call and " << period
                               << " ms), not found by a look at the queue " << emptyLate << " ms after it";
    // The median of the following intervals. The window system keeps a timer's
    // phase: a tick taken late, when the machine stalls, lengthens its own
    // interval and shortens the next by as much (seen in the emulated machine:
    // 234 ms between two ticks of a 300 ms timer). One interval measures the
    // machine as much as the period; the median of five measures the period.
    std::vector<long> intervals;
    for (std::size_t i = 1; i < ticks.size(); ++i) intervals.push_back(static_cast<long>(ticks[i] - ticks[i - 1]));
    std::nth_element(intervals.begin(), intervals.begin() + intervals.size() / 2, intervals.end());
    const long interval = intervals[intervals.size() / 2];
    EXPECT_GE(interval, c.second - 40) << "the median of " << intervals.size() << " intervals";
    EXPECT_LE(interval, c.second + 150) << "the median of " << intervals.size() << " intervals";
    return;
  }
}

INSTANTIATE_TEST_SUITE_P(, AutoPlayTimerChange,
                         testing::Values(PeriodChange{"SamePeriodKeepsThePhase", 300, 300, false},
                                         PeriodChange{"LongerPeriodRestarts", 300, 500, true},
                                         PeriodChange{"ShorterPeriodRestarts", 600, 100, true}),
                         [](const testing::TestParamInfo<PeriodChange>& info) { return info.param.name; });

class AutoPlayTimerStop : public AutoPlayTimer, public testing::WithParamInterface<PeriodMs> {};

TEST_P(AutoPlayTimerStop, NoTickAfterwards) {
  SetPeriod(attack_, 50);
  ASSERT_TRUE(WaitFor([&] { return !messages_.TimesOf(attack_).empty(); }));
  SetPeriod(attack_, GetParam());
  const std::size_t seen = messages_.all().size();
  EXPECT_EQ(TimerPeriod(attack_), 0);
  EXPECT_FALSE(TimerRunning(attack_));
  Observe(500);
  EXPECT_TRUE(messages_.TimesOf(attack_, seen).empty());
}

INSTANTIATE_TEST_SUITE_P(, AutoPlayTimerStop, testing::Values(0, -1, -500, INT_MIN),
                         [](const testing::TestParamInfo<PeriodMs>& info) {
                           return info.param == 0 ? std::string("Zero")
                                                  : "Minus" + std::to_string(-static_cast<long long>(info.param));
                         });

}  // namespace
}  // namespace afk::test
