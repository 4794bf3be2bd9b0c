// The help window: opened by the Help button of the running tool, and its
// icons and those of the main window, read in-process.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/help_window.h"
#include "app/main_window.h"
#include "tests/wine/support.h"
#include "tests/wine/tool_window.h"
#include "ui/window.h"

namespace afk::test {
namespace {

const char kNote[] =
    "\r\n\r\n"
    "    本软件是专门给离开电脑者挂机使用的。\r\n"
    "    本软件不如VIP挂机，但希望大家不嫌弃。\r\n"
    "    如果点击其他窗口会很惨的！！\r\n"
    "    本软件绝对绿色，没有任何盗号手法！\r\n"
    "    输入框内千万不要填写空白或者0！";

// A real click in the middle of a window, once nothing covers that spot.
void ClickUncovered(HWND window) { EXPECT_TRUE(ClickCentre(window)) << "something covers the button"; }

class HelpWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tool_.started()) << tool_.StartError();
    main_ = tool_.WaitForTopWindow(kMainTitle, kToolClass);
    ASSERT_NE(main_, nullptr);
    for (HWND child : ChildrenTopFirst(main_)) {
      if (GetDlgCtrlID(child) - 1 == kHelpButton) helpButton_ = child;
    }
    ASSERT_NE(helpButton_, nullptr);
  }

  // Clicks Help in the main window and waits for the help window.
  HWND ClickHelp() {
    if (!BringToForeground(main_)) return nullptr;
    ClickUncovered(helpButton_);
    return tool_.WaitForTopWindow(kHelpTitle, kToolClass);
  }

  int HelpWindowCount() const {
    struct Count { DWORD pid; int n; } count = {tool_.pid(), 0};
    EnumWindows(
        [](HWND hwnd, LPARAM param) CALLBACK -> BOOL {
          auto* c = reinterpret_cast<Count*>(param);
          DWORD pid = 0;
          GetWindowThreadProcessId(hwnd, &pid);
          if (pid == c->pid && IsWindow(hwnd) && TextOf(hwnd) == kHelpTitle) ++c->n;
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&count));
    return count.n;
  }

  Process tool_{"quolmar-afk.exe"};
  HWND main_ = nullptr;
  HWND helpButton_ = nullptr;
};

TEST_F(HelpWindowTest, OpensCentredWithTheNote) {
  HWND help = ClickHelp();
  ASSERT_NE(help, nullptr);
  EXPECT_EQ(Hex(TextOf(help)), Hex(kHelpTitle));
  RECT outer;
  GetWindowRect(help, &outer);
  EXPECT_EQ(outer.left, (1024 - 271) / 2);
  EXPECT_EQ(outer.top, (768 - 135) / 2);
  EXPECT_EQ(outer.right - outer.left, 271);
  EXPECT_EQ(outer.bottom - outer.top, 135);
  const LONG_PTR style = GetWindowLongPtrA(help, GWL_STYLE);
  EXPECT_EQ(style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_POPUP | WS_CHILD), 0);
  EXPECT_EQ(GetWindow(help, GW_OWNER), nullptr) << "a window of its own, with its own taskbar button";
  EXPECT_TRUE(WaitFor([&] { return GetForegroundWindow() == help; }));

  const std::vector<HWND> children = ChildrenTopFirst(help);
  ASSERT_EQ(children.size(), 1u);
  HWND note = children[0];
  EXPECT_EQ(ClassOf(note), "QuolmarLabel");
  const RECT place = RectInParentClient(note);
  EXPECT_EQ(place.left, 0);
  EXPECT_EQ(place.top, 0);
  EXPECT_EQ(place.right, 256);
  EXPECT_EQ(place.bottom, 96);
  EXPECT_EQ(TextOf(note).size(), 198u);
  EXPECT_EQ(Hex(TextOf(note)), Hex(kNote));
  EXPECT_EQ(GetWindowLongPtrA(note, GWL_STYLE) & WS_TABSTOP, 0);
  // The note takes no focus: the window keeps it.
  EXPECT_TRUE(WaitFor([&] { return FocusOfThread(help) == help; }));
}

TEST_F(HelpWindowTest, SecondClickBringsUpTheSameWindow) {
  HWND help = ClickHelp();
  ASSERT_NE(help, nullptr);
  // Moved away and behind the main window, then Help again.
  SetWindowPos(help, nullptr, 10, 10, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  ASSERT_EQ(ClickHelp(), help);
  EXPECT_TRUE(WaitFor([&] { return GetForegroundWindow() == help; }));
  EXPECT_EQ(HelpWindowCount(), 1);
  RECT r;
  GetWindowRect(help, &r);
  EXPECT_EQ(r.left, 10) << "it stays where it is";

  // Minimised: Help restores it.
  ShowWindow(help, SW_MINIMIZE);
  ASSERT_TRUE(WaitFor([&] { return IsIconic(help) != FALSE; }));
  ASSERT_EQ(ClickHelp(), help);
  EXPECT_TRUE(WaitFor([&] { return !IsIconic(help); }));
  EXPECT_EQ(HelpWindowCount(), 1);
}

TEST_F(HelpWindowTest, EscapeClosesItAndTheMainWindowWorksOn) {
  HWND help = ClickHelp();
  ASSERT_NE(help, nullptr);
  ASSERT_TRUE(BringToForeground(help));
  PressKey(VK_ESCAPE);
  ASSERT_TRUE(WaitFor([&] { return !IsWindow(help); }));
  EXPECT_TRUE(tool_.Running());
  // The main window still answers the keyboard: the focus came back to Help,
  // which had it when the help window opened, and Tab goes on from there.
  ASSERT_TRUE(BringToForeground(main_));
  EXPECT_TRUE(WaitFor([&] { return GetDlgCtrlID(FocusOfThread(main_)) - 1 == kHelpButton; }));
  PressKey(VK_TAB);
  EXPECT_TRUE(WaitFor([&] { return GetDlgCtrlID(FocusOfThread(main_)) - 1 == kStartButton; }));

  // Help then builds a new window, centred anew.
  HWND again = ClickHelp();
  ASSERT_NE(again, nullptr);
  RECT r;
  GetWindowRect(again, &r);
  EXPECT_EQ(r.left, (1024 - 271) / 2);
}

// On the screen, as a player sees it: the note's seven lines, one line of the
// GUI font each, all inside its label, the first two empty and each other
// one with its text; nothing wraps onto an eighth. The window is kept as a
// screenshot (in ScreenshotDir()).
TEST_F(HelpWindowTest, TheWholeNoteShowsInItsLabel) {
  HWND help = ClickHelp();
  ASSERT_NE(help, nullptr);
  ASSERT_TRUE(WaitFor([&] { return GetForegroundWindow() == help; }));
  EXPECT_TRUE(KeepScreenshot(help, "screenshot-help-window.bmp"));

  const std::vector<HWND> children = ChildrenTopFirst(help);
  ASSERT_EQ(children.size(), 1u);
  RECT label;
  GetWindowRect(children[0], &label);
  const int width = label.right - label.left;
  const int height = label.bottom - label.top;
  const std::vector<unsigned int> pixels = ScreenPixels(label);
  auto inkInRows = [&](int top, int bottom) {
    int ink = 0;
    for (int y = top; y < bottom && y < height; ++y) {
      for (int x = 0; x < width; ++x) ink += IsInk(pixels[static_cast<std::size_t>(y) * width + x]);
    }
    return ink;
  };
  const int line = GuiTextExtent("中").cy;
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE("line " + std::to_string(i + 1) + " of the note, rows " + std::to_string(i * line) + " to " +
                 std::to_string((i + 1) * line) + " of the " + std::to_string(height) + "-pixel label");
    if (i < 2) {
      EXPECT_EQ(inkInRows(i * line, (i + 1) * line), 0) << "an empty line";
    } else {
      EXPECT_GT(inkInRows(i * line, (i + 1) * line), 20) << "its text does not show inside the label";
    }
  }
  EXPECT_LE(7 * line, height) << "the last line ends below the label";
  EXPECT_EQ(inkInRows(7 * line, height), 0) << "ink below the last line: a line wrapped";
}

// Measured as the label draws it (DT_NOCLIP | DT_LEFT | DT_WORDBREAK |
// DT_VCENTER, wrapped at its width): the note needs no more than its height.
TEST(HelpWindowLayout, TheNoteMeasuresWithinItsLabel) {
  ASSERT_TRUE(OpenWindow(kHelpWindow));
  HWND note = ControlWindow(kHelpWindow, 0);
  HWND help = GetParent(note);
  RECT client;
  GetClientRect(note, &client);
  const std::string text = TextOf(note);
  HDC dc = GetDC(note);
  HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  RECT measured = {0, 0, client.right, 0};
  DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &measured,
            DT_NOCLIP | DT_LEFT | DT_WORDBREAK | DT_VCENTER | DT_CALCRECT);
  SelectObject(dc, old);
  ReleaseDC(note, dc);
  EXPECT_EQ(client.bottom, 96);
  EXPECT_LE(measured.bottom, client.bottom) << "the note's height";
  EXPECT_LE(measured.right, client.right) << "the note's width";
  DestroyWindow(help);
  ProcessWaitingMessages();
}

// Either window closed first leaves the other open and the program running;
// closing the other then ends the program with exit code 0.
TEST(HelpWindowClosing, TheProgramEndsWhenBothWindowsAreClosed) {
  for (bool mainFirst : {true, false}) {
    SCOPED_TRACE(mainFirst ? "main window first" : "help window first");
    Process tool("quolmar-afk.exe");
    HWND main = tool.WaitForTopWindow(kMainTitle, kToolClass);
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(BringToForeground(main));
    HWND helpButton = GetDlgItem(main, kHelpButton + 1);
    ClickUncovered(helpButton);
    HWND help = tool.WaitForTopWindow(kHelpTitle, kToolClass);
    ASSERT_NE(help, nullptr);

    HWND first = mainFirst ? main : help;
    HWND second = mainFirst ? help : main;
    PostMessageA(first, WM_CLOSE, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(first); }));
    Observe(300);
    EXPECT_TRUE(tool.Running()) << "the other window keeps the program alive";
    EXPECT_TRUE(IsWindow(second));
    PostMessageA(second, WM_CLOSE, 0, 0);
    DWORD code = 1;
    ASSERT_TRUE(tool.WaitExit(&code));
    EXPECT_EQ(code, 0u);
  }
}

// Icons are read in-process: WM_GETICON does not cross processes under Wine.
SIZE IconSize(HICON icon) {
  ICONINFO info = {};
  SIZE size = {0, 0};
  if (icon == nullptr || !GetIconInfo(icon, &info)) return size;
  BITMAP bitmap = {};
  GetObjectA(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
  size.cx = bitmap.bmWidth;
  size.cy = info.hbmColor ? bitmap.bmHeight : bitmap.bmHeight / 2;
  if (info.hbmColor) DeleteObject(info.hbmColor);
  if (info.hbmMask) DeleteObject(info.hbmMask);
  return size;
}

TEST(WindowIcons, BothWindowsCarryBigAndSmallIcons) {
  ASSERT_TRUE(OpenWindow(kMainWindow));
  ASSERT_TRUE(OpenWindow(kHelpWindow));
  HWND main = GetParent(ControlWindow(kMainWindow, kStartButton));
  HWND help = GetParent(ControlWindow(kHelpWindow, 0));
  struct Expect { HWND window; int big, small; } cases[] = {
    // The main window's own set: both icons are its last image, 16 x 16.
    {main, 16, 16},
    {help, 32, 16},
  };
  for (const Expect& c : cases) {
    const auto big = reinterpret_cast<HICON>(SendMessageA(c.window, WM_GETICON, ICON_BIG, 0));
    const auto small = reinterpret_cast<HICON>(SendMessageA(c.window, WM_GETICON, ICON_SMALL, 0));
    ASSERT_NE(big, nullptr);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(IconSize(big).cx, c.big);
    EXPECT_EQ(IconSize(small).cx, c.small);
  }
  DestroyWindow(help);
  DestroyWindow(main);
  ProcessWaitingMessages();
  EXPECT_FALSE(IsWindow(main));
}

TEST(WindowIcons, HelpClicksWaitingTogetherOpenOneWindow) {
  ASSERT_TRUE(OpenWindow(kMainWindow));
  HWND helpButton = ControlWindow(kMainWindow, kHelpButton);
  HWND main = GetParent(helpButton);
  // Two clicks already queued when the first is handled: the second runs
  // inside the first one's opening of the window.
  for (int i = 0; i < 2; ++i) {
    PostMessageA(main, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(helpButton), BN_CLICKED),
                 reinterpret_cast<LPARAM>(helpButton));
  }
  ProcessWaitingMessages();
  int helpWindows = 0;
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND hwnd, LPARAM count) CALLBACK -> BOOL {
        if (TextOf(hwnd) == kHelpTitle) ++*reinterpret_cast<int*>(count);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&helpWindows));
  EXPECT_EQ(helpWindows, 1);
  HWND help = GetParent(ControlWindow(kHelpWindow, 0));
  if (help != nullptr) DestroyWindow(help);
  DestroyWindow(main);
  ProcessWaitingMessages();
}

}  // namespace
}  // namespace afk::test
