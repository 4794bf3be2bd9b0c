// The key timers on real window-system timers, in this process: the main
// window is opened here and a hook of this thread watches every WM_TIMER
// that the thread takes from its queue.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <ostream>
#include <vector>

#include "app/main_window.h"
#include "rate/rate_to_period.h"
#include "tests/wine/support.h"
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

class AutoPlayTimerChange : public AutoPlayTimer, public testing::WithParamInterface<PeriodChange> {};

TEST_P(AutoPlayTimerChange, FirstTickFollowsTheRule) {
  const PeriodChange& c = GetParam();
  // The rule is put to the test only when the second call comes while the first
  // period still runs. A machine that stalls this thread (a loaded one: two Wine
  // legs share two processors) can hold it there past the first period; the first
  // tick then comes before the second call, on time, and the trial is made again.
  // A tick before the first period has run fails at once.
  DWORD first = 0;
  std::size_t seen = 0;
  for (int trial = 1;; ++trial) {
    seen = messages_.all().size();
    first = GetTickCount();
    SetPeriod(attack_, c.first);
    Observe(200);
    const std::vector<DWORD> early = messages_.TimesOf(attack_, seen);
    if (early.empty()) break;
    ASSERT_GE(static_cast<long>(early[0] - first), c.first - 40) << "a tick before the first period had run";
    ASSERT_LT(trial, 3) << "in every trial, the first period ran out before the second call";
    SetPeriod(attack_, 0);
    Observe(100);  // a tick already waiting is taken before the next trial
  }
  const DWORD second = GetTickCount();
  SetPeriod(attack_, c.second);
  EXPECT_EQ(TimerPeriod(attack_), c.second);
  EXPECT_TRUE(TimerRunning(attack_));

  ASSERT_TRUE(WaitFor([&] { return messages_.TimesOf(attack_, seen).size() >= 6; }));
  const std::vector<DWORD> ticks = messages_.TimesOf(attack_, seen);
  const long expected = c.restarts ? static_cast<long>(second - first) + c.second : c.first;
  const long at = static_cast<long>(ticks[0] - first);
  EXPECT_GE(at, expected - 40) << "first tick " << at << " ms after the first call";
  EXPECT_LE(at, expected + 150) << "first tick " << at << " ms after the first call";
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
