// The tool on a system whose code page for programs that are not Unicode is
// another than Chinese (Simplified): Windows with English as the language for
// non-Unicode programs, or Wine under a locale such as C.UTF-8 or en_US.UTF-8.
// The tool's texts are code page 936 bytes, so there they read garbled; it must
// work all the same. This program runs in its own CTest entry, under a locale
// that gives code page 1252 (tests/CMakeLists.txt), and so does the tool it
// starts, which inherits it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/wine/autoplay_fixture.h"

namespace afk::test {
namespace {

constexpr UINT kOtherCodePage = 1252;

std::wstring Wide(const std::string& bytes, UINT codePage) {
  const int n = MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring wide(n, L'\0');
  MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), n);
  return wide;
}

// A window's text as the window system holds it, in UTF-16, across processes.
std::wstring WideTextOf(HWND hwnd) {
  std::vector<wchar_t> text(GetWindowTextLengthW(hwnd) + 1);
  const int n = GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()));
  return std::wstring(text.data(), n);
}

// For failure messages: the UTF-16 units in hex.
std::string Units(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) {
    char unit[8];
    std::snprintf(unit, sizeof unit, "%04x ", static_cast<unsigned>(c));
    out += unit;
  }
  return out;
}

// The tool's window text, read back: the tool set it from its code page 936
// bytes through the code page it runs in, so it holds what code page 1252
// makes of them, and not the Chinese text.
testing::AssertionResult ReadsAsTheOtherCodePage(HWND hwnd, const char* bytes) {
  const std::wstring held = WideTextOf(hwnd);
  if (held == Wide(bytes, kOtherCodePage)) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "holds " << Units(held) << "; code page " << kOtherCodePage << " reads "
                                     << Units(Wide(bytes, kOtherCodePage)) << "and code page 936 "
                                     << Units(Wide(bytes, 936));
}

class CodePageTest : public AutoPlayTest {
 protected:
  // Unless this program runs in code page 1252, nothing here tests what it is
  // meant to. The tool it starts inherits that code page, as its title shows.
  void SetUp() override {
    ASSERT_EQ(GetACP(), kOtherCodePage) << "run under a locale that gives code page " << kOtherCodePage
                                        << ", such as LC_ALL=C.UTF-8";
    ASSERT_NO_FATAL_FAILURE(AutoPlayTest::SetUp());
    ASSERT_TRUE(ReadsAsTheOtherCodePage(main_, kMainTitle)) << "the tool runs in another code page";
  }
};

// What the player sees: every text of the window garbled. The screenshot is
// the README's picture of it (docs/screenshot-main-cp1252.png).
TEST_F(CodePageTest, ShowsItsTextsAsTheOtherCodePageReadsThem) {
  for (int control : {kStartButton, kStopButton, kHelpButton, kAttackLabel, kPickupLabel}) {
    EXPECT_TRUE(ReadsAsTheOtherCodePage(Control(control), kMainWindow.controls[control].text)) << "control " << control;
  }
  EXPECT_TRUE(KeepScreenshot(main_, "screenshot-main-window-cp1252.bmp"));
}

// The rates in the boxes, one with a decimal point, are read as numbers: each
// key is pressed at its rate from one period after Start until Stop, and no
// press is missing, for no stretch of 1.6 periods goes by without one (a press
// left out makes a stretch of two).
TEST_F(CodePageTest, RatesAreReadAndEachKeyIsPressedAtItsRateUntilStop) {
  constexpr DWORD kRunMs = 4500;
  constexpr double kLongestGap = 1.6;  // periods
  const struct {
    int box;
    const char* text;
    DWORD vk;
    double periodMs;
  } keys[] = {{kAttackBox, "1", kKeyA, 1000}, {kPickupBox, "1.25", kKeySpace, 800}};
  for (const auto& key : keys) ASSERT_NO_FATAL_FAILURE(SetRate(key.box, key.text));
  DWORD started = 0;
  ASSERT_NO_FATAL_FAILURE(ClickStart(&started));
  ASSERT_NO_FATAL_FAILURE(TakeKeys());
  ObserveUntil(started, kRunMs);
  DWORD stopped = 0;
  ASSERT_NO_FATAL_FAILURE(ClickStop(&stopped));
  Observe(1200);  // past a period after Stop

  for (const auto& key : keys) {
    SCOPED_TRACE(KeyName(key.vk));
    ExpectFirstPressAfter(key.vk, started, key.periodMs);
    const std::vector<DWORD> times = PressTimes(key.vk, started);
    ASSERT_FALSE(times.empty());
    EXPECT_LE(times.size(), kRunMs / key.periodMs + 1) << Timeline(recorder_.events(), started);
    for (std::size_t i = 1; i < times.size(); ++i) {
      EXPECT_LE(times[i] - times[i - 1], kLongestGap * key.periodMs)
          << "between presses " << i << " and " << i + 1 << Timeline(recorder_.events(), started);
    }
    // Until Stop: Stop was clicked after the run's last press.
    EXPECT_LE(static_cast<LONG>(stopped - times.back()), static_cast<LONG>(kLongestGap * key.periodMs + 200))
        << "the last press before Stop" << Timeline(recorder_.events(), started);
    EXPECT_EQ(Presses(key.vk, stopped + kClockSlackMs), 0) << "pressed after Stop" << Timeline(recorder_.events(), started);
  }
  EXPECT_TRUE(WellFormedPresses(recorder_.events())) << Timeline(recorder_.events(), started);
}

// An empty box or a zero: the message, in the tool's own bytes, and nothing started.
struct NoRateCase {
  const char* name;
  const char* attack;
  const char* pickup;
  const char* message;
};

void PrintTo(const NoRateCase& c, std::ostream* os) { *os << c.name; }

class CodePageNoRate : public CodePageTest, public testing::WithParamInterface<NoRateCase> {};

TEST_P(CodePageNoRate, BringsUpTheMessageAndStartsNothing) {
  const NoRateCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(SetRate(kAttackBox, c.attack));
  ASSERT_NO_FATAL_FAILURE(SetRate(kPickupBox, c.pickup));
  DWORD clicked;
  ASSERT_NO_FATAL_FAILURE(ClickAndWait(kStartButton, false, &clicked));
  HWND box = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (box = MessageBoxWindow()) != nullptr; })) << "no message box";
  EXPECT_EQ(Hex(MessageOf(box)), Hex(c.message));
  Observe(600);
  EXPECT_EQ(ToolPresses(clicked), 0) << "pressed while the message is up" << Timeline(recorder_.events(), clicked);
  ASSERT_TRUE(BringToForeground(box));
  PressKey(VK_RETURN);
  ASSERT_TRUE(WaitFor([&] { return MessageBoxWindow() == nullptr; })) << "Enter did not close the message";
  Observe(600);
  EXPECT_EQ(ToolPresses(clicked), 0) << "pressed after the message" << Timeline(recorder_.events(), clicked);
  EXPECT_TRUE(ShowsIdle());
  EXPECT_TRUE(tool_.Running());
}

INSTANTIATE_TEST_SUITE_P(, CodePageNoRate,
                         testing::Values(NoRateCase{"AttackEmpty", "", "10", kAttackRateMessage},
                                         NoRateCase{"PickupZero", "10", "0", kPickupRateMessage}),
                         [](const testing::TestParamInfo<NoRateCase>& info) { return info.param.name; });

// Help opens its window, with its texts as garbled as the main window's;
// Escape closes it, the main window's close box closes the main window, and
// the tool ends as it does anywhere.
TEST_F(CodePageTest, HelpOpensAndClosingEndsTheTool) {
  ASSERT_TRUE(ClickCentre(Control(kHelpButton))) << "something covers Help";
  HWND help = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (help = HelpWindow()) != nullptr; })) << "the help window did not open";
  EXPECT_TRUE(ReadsAsTheOtherCodePage(help, kHelpTitle));
  ASSERT_TRUE(BringToForeground(help));
  PressKey(VK_ESCAPE);
  ASSERT_TRUE(WaitFor([&] { return !IsWindow(help); })) << "Escape did not close the help window";
  ASSERT_TRUE(tool_.Running());

  ASSERT_TRUE(BringToForeground(main_));
  const POINT closeBox = CloseBoxCentre(main_);
  ASSERT_EQ(SendMessageA(main_, WM_NCHITTEST, 0, MAKELPARAM(closeBox.x, closeBox.y)), HTCLOSE);
  ClickAt(closeBox);
  DWORD code = 12345;
  ASSERT_TRUE(tool_.WaitExit(&code)) << "the tool did not end";
  EXPECT_EQ(code, 0u);
}

}  // namespace
}  // namespace afk::test
