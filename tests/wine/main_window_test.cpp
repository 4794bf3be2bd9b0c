// The main window of the running tool, read and driven from this separate
// program in the same virtual desktop, with real input.
#include <gtest/gtest.h>

#include <vector>

#include "tests/wine/support.h"
#include "tests/wine/tool_window.h"
#include "app/main_window.h"
#include "ui/window.h"

namespace afk::test {
namespace {


// The height of an edit box: its row's, unless one line of the GUI font
// ("中") and the two sunken edges need more; then the box is made that high.
int EditBoxHeight(int rowHeight) {
  const int needed = GuiTextExtent("中").cy + 2 * GetSystemMetrics(SM_CYEDGE);
  return rowHeight < needed ? needed : rowHeight;
}

class MainWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024) << "the tests run in a 1024 x 768 virtual desktop";
    ASSERT_EQ(GetSystemMetrics(SM_CYSCREEN), 768);
    ASSERT_NO_FATAL_FAILURE(OpenMainWindow(tool_, focusWitness_, &main_, control_));
  }

  HWND Focus() const { return FocusOfThread(main_); }
  HWND Control(int index) const { return control_[index]; }

  int FocusIndex() const {
    for (int i = 0; i < kMainControlCount; ++i) {
      if (control_[i] == Focus()) return i;
    }
    return -1;
  }

  // Presses a key and waits until the focus has gone to `expected`.
  bool PressAndExpectFocus(WORD vk, int expected, bool shift = false) {
    if (shift) {
      PressChord(VK_SHIFT, vk);
    } else {
      PressKey(vk);
    }
    return WaitFor([&] { return FocusIndex() == expected; });
  }

  void ExpectEndsWithExitCode(DWORD expected) {
    DWORD code = 12345;
    ASSERT_TRUE(tool_.WaitExit(&code)) << "the tool did not end";
    EXPECT_EQ(code, expected);
  }

  FocusWitness focusWitness_;  // first: held from before the tool starts
  Process tool_{"quolmar-afk.exe"};
  HWND main_ = nullptr;
  HWND control_[kMainControlCount] = {};
};

TEST_F(MainWindowTest, FrameTitleAndPlace) {
  EXPECT_EQ(Hex(TextOf(main_)), "51756f6c6d6172b9d2bbfab9a4bedf");
  RECT outer;
  GetWindowRect(main_, &outer);
  EXPECT_EQ(outer.left, 393);
  EXPECT_EQ(outer.top, 282);
  EXPECT_EQ(outer.right, 630);
  EXPECT_EQ(outer.bottom, 485);

  const LONG_PTR style = GetWindowLongPtrA(main_, GWL_STYLE);
  EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN), WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN);
  EXPECT_EQ(style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_POPUP | WS_CHILD), 0);
  EXPECT_FALSE(IsIconic(main_));
  EXPECT_FALSE(IsZoomed(main_));
  const LONG_PTR exStyle = GetWindowLongPtrA(main_, GWL_EXSTYLE);
  EXPECT_EQ(exStyle & WS_EX_TOPMOST, 0);
  EXPECT_EQ(exStyle & (WS_EX_TOOLWINDOW | WS_EX_DLGMODALFRAME), 0);
  EXPECT_EQ(GetWindow(main_, GW_OWNER), nullptr);
  EXPECT_EQ(GetParent(main_), nullptr);
  EXPECT_EQ(GetClassLongPtrA(main_, GCL_STYLE), CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS);
  EXPECT_EQ(GetMenu(main_), nullptr);
}

struct ControlCase {
  int index;
  const char* className;
  RECT place;         // in the main window's client area
  const char* text;   // code page 936 bytes
  bool visible, enabled, tabStop;
};

TEST_F(MainWindowTest, ControlsAsDescribed) {
  const ControlCase cases[] = {
    {kStartButton, "Button", {32, 96, 102, 126}, "开始挂机", true, true, true},
    {kPickupLabel, "QuolmarLabel", {16, 56, 196, 76}, "捡物系统 - 一秒内捡       次", true, true, false},
    {kPickupBox, "Edit", {136, 56, 168, 76}, "1", true, true, true},
    {kAttackLabel, "QuolmarLabel", {16, 16, 196, 36}, "打怪系统 - 一秒内打       次", true, true, false},
    {kAttackBox, "Edit", {136, 16, 168, 36}, "1", true, true, true},
    {kAttackTimer, "QuolmarTimer", {184, 8, 210, 34}, "", false, true, false},
    {kPickupTimer, "QuolmarTimer", {184, 48, 210, 74}, "", false, true, false},
    {kStopButton, "Button", {128, 96, 198, 126}, "关闭挂机", true, false, true},
    {kHelpButton, "Button", {80, 136, 150, 166}, "帮助", true, true, true},
  };
  for (const ControlCase& c : cases) {
    SCOPED_TRACE(c.index);
    HWND control = Control(c.index);
    ASSERT_NE(control, nullptr);
    EXPECT_STRCASEEQ(ClassOf(control).c_str(), c.className);
    const RECT place = RectInParentClient(control);
    const bool isBox = c.index == kPickupBox || c.index == kAttackBox;
    const LONG bottom = isBox ? c.place.top + EditBoxHeight(c.place.bottom - c.place.top) : c.place.bottom;
    EXPECT_EQ(place.left, c.place.left);
    EXPECT_EQ(place.top, c.place.top);
    EXPECT_EQ(place.right, c.place.right);
    EXPECT_EQ(place.bottom, bottom);
    EXPECT_EQ(TextOf(control), c.text);
    const LONG_PTR style = GetWindowLongPtrA(control, GWL_STYLE);
    EXPECT_EQ((style & WS_VISIBLE) != 0, c.visible);
    EXPECT_EQ((style & WS_DISABLED) == 0, c.enabled);
    EXPECT_EQ((style & WS_TABSTOP) != 0, c.tabStop);
    EXPECT_TRUE(style & WS_CHILD);
    EXPECT_TRUE(style & WS_CLIPSIBLINGS);
  }
  for (int box : {kPickupBox, kAttackBox}) {
    const LONG_PTR style = GetWindowLongPtrA(Control(box), GWL_STYLE);
    EXPECT_EQ(style & (ES_MULTILINE | ES_NUMBER | ES_READONLY | ES_PASSWORD | ES_UPPERCASE |
                       ES_LOWERCASE | ES_NOHIDESEL | WS_BORDER | WS_HSCROLL | WS_VSCROLL), 0);
    EXPECT_TRUE(style & ES_AUTOHSCROLL);
    EXPECT_EQ(GetWindowLongPtrA(Control(box), GWL_EXSTYLE) & WS_EX_CLIENTEDGE, WS_EX_CLIENTEDGE);
  }
  for (int button : {kStartButton, kStopButton, kHelpButton}) {
    const LONG_PTR style = GetWindowLongPtrA(Control(button), GWL_STYLE);
    EXPECT_EQ(style & BS_TYPEMASK, BS_PUSHBUTTON) << "never a default push button";
    EXPECT_EQ(style & (BS_CENTER | BS_VCENTER | BS_MULTILINE), BS_CENTER | BS_VCENTER | BS_MULTILINE);
    EXPECT_EQ(GetWindowLongPtrA(Control(button), GWL_EXSTYLE) & ~WS_EX_NOPARENTNOTIFY, 0);
  }
}

TEST_F(MainWindowTest, StackingIsTheReverseOfCreationOrder) {
  std::vector<int> stacking;
  for (HWND child : ChildrenTopFirst(main_)) stacking.push_back(GetDlgCtrlID(child) - 1);
  EXPECT_EQ(stacking, (std::vector<int>{kHelpButton, kStopButton, kPickupTimer, kAttackTimer, kAttackBox,
                                        kAttackLabel, kPickupBox, kPickupLabel, kStartButton}));
}

TEST_F(MainWindowTest, EditBoxTextLineIsCentred) {
  // One line of "W" in the default GUI font, centred in what the sunken
  // edge leaves of the box (20 pixels high, its row's, with the fonts the
  // tests run with; taller where the font's line needs it).
  const SIZE w = GuiTextExtent("W");
  const int edge = GetSystemMetrics(SM_CYEDGE);
  for (int box : {kPickupBox, kAttackBox}) {
    RECT client;
    GetClientRect(Control(box), &client);
    EXPECT_EQ(client.bottom - client.top, w.cy);
    POINT origin = {0, 0};
    ClientToScreen(Control(box), &origin);
    RECT window;
    GetWindowRect(Control(box), &window);
    const int systemHeight = window.bottom - window.top - 2 * edge;
    EXPECT_EQ(origin.y - window.top, edge + (systemHeight - w.cy) / 2);
  }
}

TEST_F(MainWindowTest, FocusStartsOnStartAndTabSkipsDisabledStop) {
  EXPECT_TRUE(WaitFor([&] { return FocusIndex() == kStartButton; }))
      << "focus " << Focus() << " main " << main_ << " start " << Control(kStartButton);
  for (int expected : {kPickupBox, kAttackBox, kHelpButton, kStartButton}) {
    ASSERT_TRUE(PressAndExpectFocus(VK_TAB, expected)) << "Tab should reach " << expected << ", focus is on " << FocusIndex();
  }
  for (int expected : {kHelpButton, kAttackBox, kPickupBox, kStartButton}) {
    ASSERT_TRUE(PressAndExpectFocus(VK_TAB, expected, true)) << "Shift+Tab should reach " << expected << ", focus is on " << FocusIndex();
  }
}

TEST_F(MainWindowTest, FocusReturnsAfterDeactivation) {
  ASSERT_TRUE(PressAndExpectFocus(VK_TAB, kPickupBox));
  ASSERT_TRUE(PressAndExpectFocus(VK_TAB, kAttackBox));
  ForegroundWindow other;
  ASSERT_TRUE(other.TakeForeground());
  ASSERT_TRUE(BringToForeground(main_));
  EXPECT_TRUE(WaitFor([&] { return FocusIndex() == kAttackBox; })) << "focus is on " << FocusIndex();
}

TEST_F(MainWindowTest, EnterAndF1DoNothing) {
  ASSERT_TRUE(PressAndExpectFocus(VK_TAB, kPickupBox));
  PressKey(VK_RETURN);
  PressKey(VK_F1);
  ASSERT_TRUE(PressAndExpectFocus(VK_TAB, kAttackBox)) << "the keys before Tab were handled";
  EXPECT_TRUE(tool_.Running());
  EXPECT_EQ(TextOf(Control(kPickupBox)), "1");
  EXPECT_EQ(tool_.FindTopWindow("Quolmar挂机工具 - 帮助"), nullptr);
}

TEST_F(MainWindowTest, TypedTextIsKeptAsTyped) {
  ASSERT_TRUE(PressAndExpectFocus(VK_TAB, kPickupBox));
  // The caret stands before the "1" and nothing is selected.
  PressKey('5');
  PressKey(VK_SPACE);
  PressKey('X');
  EXPECT_TRUE(WaitFor([&] { return TextOf(Control(kPickupBox)) == "5 x1"; })) << TextOf(Control(kPickupBox));
  PressKey(VK_END);
  for (int i = 0; i < 4; ++i) PressKey(VK_BACK);
  EXPECT_TRUE(WaitFor([&] { return TextOf(Control(kPickupBox)).empty(); })) << TextOf(Control(kPickupBox));

  // Longer than anything typed by hand, Chinese included: kept whole.
  std::string longText;
  for (int i = 0; i < 5000; ++i) longText += "挂机 9";
  SendMessageA(Control(kAttackBox), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(longText.c_str()));
  const std::string kept = TextOf(Control(kAttackBox));
  EXPECT_EQ(kept.size(), longText.size());
  EXPECT_TRUE(kept == longText) << "the long text came back changed";
}

TEST_F(MainWindowTest, EscapeFromAnEditBoxEndsTheProgram) {
  ASSERT_TRUE(PressAndExpectFocus(VK_TAB, kPickupBox));
  PressKey(VK_ESCAPE);
  ExpectEndsWithExitCode(0);
}

TEST_F(MainWindowTest, AltF4EndsTheProgram) {
  PressChord(VK_MENU, VK_F4);
  ExpectEndsWithExitCode(0);
}

TEST_F(MainWindowTest, CloseBoxEndsTheProgram) {
  // A click on the caption's close button.
  const POINT box = CloseBoxCentre(main_);
  ASSERT_EQ(SendMessageA(main_, WM_NCHITTEST, 0, MAKELPARAM(box.x, box.y)), HTCLOSE);
  ClickAt(box);
  ExpectEndsWithExitCode(0);
}

TEST(MainWindowProcesses, TwoCopiesRunSideBySideAndIgnoreArguments) {
  Process first("quolmar-afk.exe", "--help /x \"some thing\"");
  HWND firstMain = first.WaitForTopWindow(kMainTitle, kToolClass);
  ASSERT_NE(firstMain, nullptr);
  Process second("quolmar-afk.exe");
  HWND secondMain = second.WaitForTopWindow(kMainTitle, kToolClass);
  ASSERT_NE(secondMain, nullptr);
  EXPECT_NE(firstMain, secondMain);
  RECT a, b;
  GetWindowRect(firstMain, &a);
  GetWindowRect(secondMain, &b);
  EXPECT_TRUE(EqualRect(&a, &b)) << "both start from the same description";
  PostMessageA(firstMain, WM_CLOSE, 0, 0);
  DWORD code = 1;
  ASSERT_TRUE(first.WaitExit(&code));
  EXPECT_EQ(code, 0u);
  EXPECT_TRUE(second.Running());
  PostMessageA(secondMain, WM_CLOSE, 0, 0);
  ASSERT_TRUE(second.WaitExit(&code));
  EXPECT_EQ(code, 0u);
}

TEST(MainWindowProcesses, AgreesToEndTheSession) {
  Process tool("quolmar-afk.exe");
  HWND main = tool.WaitForTopWindow(kMainTitle, kToolClass);
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(SendMessageA(main, WM_QUERYENDSESSION, 0, 0), TRUE);
}

}  // namespace
}  // namespace afk::test

namespace afk::test {
namespace {

// The window as it is on screen, kept (in ScreenshotDir()) for a person to
// look at; and the last character of each rate row must show to the right of
// its box, so that the row reads as one sentence with the box in its gap.
TEST(MainWindowPicture, RowsReadAroundTheirBoxes) {
  Process tool("quolmar-afk.exe");
  HWND main = tool.WaitForTopWindow(kMainTitle, kToolClass);
  ASSERT_NE(main, nullptr);
  ASSERT_TRUE(WaitFor([&] { return GetForegroundWindow() == main; }));
  RedrawWindow(main, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
  Observe(300);

  RECT outer;
  GetWindowRect(main, &outer);
  const int width = outer.right - outer.left;
  const int height = outer.bottom - outer.top;
  const std::vector<unsigned int> pixels = ScreenPixels(outer);
  EXPECT_TRUE(SaveBitmap(pixels, width, height, "screenshot-main-window.bmp"));

  POINT client = {0, 0};
  ClientToScreen(main, &client);
  // Dark (text) pixels between the box's right edge (168) and the label's (196).
  auto darkPixelsRightOfBox = [&](int rowTop) {
    int dark = 0;
    for (int y = rowTop; y < rowTop + 20; ++y) {
      for (int x = 170; x < 196; ++x) {
        dark += IsInk(pixels[(client.y - outer.top + y) * width + (client.x - outer.left + x)]);
      }
    }
    return dark;
  };
  EXPECT_GT(darkPixelsRightOfBox(16), 10) << "the attack row's last character is hidden";
  EXPECT_GT(darkPixelsRightOfBox(56), 10) << "the pick-up row's last character is hidden";
}

// Each button's caption, in the button's own font, fits inside the button:
// within its raised edge and the focus rectangle drawn inside that.
TEST(MainWindowLayout, ButtonCaptionsFitTheirButtons) {
  ASSERT_TRUE(OpenWindow(kMainWindow));
  const int inset = GetSystemMetrics(SM_CXEDGE) + 1;
  for (int index : {kStartButton, kStopButton, kHelpButton}) {
    HWND button = ControlWindow(kMainWindow, index);
    const std::string caption = TextOf(button);
    SCOPED_TRACE("button \"" + Hex(caption) + "\"");
    const auto font = reinterpret_cast<HFONT>(SendMessageA(button, WM_GETFONT, 0, 0));
    ASSERT_NE(font, nullptr);
    HDC dc = GetDC(button);
    HGDIOBJ old = SelectObject(dc, font);
    SIZE size = {0, 0};
    GetTextExtentPoint32A(dc, caption.c_str(), static_cast<int>(caption.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(button, dc);
    RECT client;
    GetClientRect(button, &client);
    EXPECT_GT(size.cx, 0);
    EXPECT_LE(size.cx, client.right - 2 * inset);
    EXPECT_LE(size.cy, client.bottom - 2 * inset);
  }
  DestroyWindow(GetParent(ControlWindow(kMainWindow, kStartButton)));
  ProcessWaitingMessages();
}

// Pixels of the outermost row and column of the box's sunken edge, along its
// top and left sides, that show the box's white: the edge is drawn in the
// shadow colour there, so a white pixel is edge wiped out.
int WhiteOnTopLeftEdge(HWND box) {
  RECT r;
  GetWindowRect(box, &r);
  const std::vector<unsigned int> pixels = ScreenPixels(r);
  const int width = r.right - r.left;
  const int height = r.bottom - r.top;
  int white = 0;
  for (int x = 0; x < width - 1; ++x) white += pixels[x] == 0xFFFFFFu;
  for (int y = 0; y < height - 1; ++y) white += pixels[static_cast<std::size_t>(y) * width] == 0xFFFFFFu;
  return white;
}

class CoverWindow {
 public:
  // A plain popup of this program over `area`, shown without taking the
  // activation, and gone with this object: what the window system must then
  // repaint of the tool's windows is the part that it covered.
  explicit CoverWindow(const RECT& area) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = "AfkTestCover";
    RegisterClassA(&wc);  // already registered by an earlier cover: fine
    window_ = CreateWindowExA(WS_EX_TOPMOST | WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW, wc.lpszClassName, "", WS_POPUP,
                              area.left, area.top, area.right - area.left, area.bottom - area.top, nullptr, nullptr,
                              wc.hInstance, nullptr);
    if (window_ != nullptr) {
      ShowWindow(window_, SW_SHOWNOACTIVATE);
      UpdateWindow(window_);
    }
  }
  ~CoverWindow() {
    if (window_ != nullptr) DestroyWindow(window_);
  }
  HWND window() const { return window_; }

 private:
  HWND window_ = nullptr;
};

// Each box paints the strips of its frame itself, and must leave the sunken
// edge that the system draws over them whole: as the window first shows, and
// after another window has covered part of a box and gone.
TEST(MainWindowPicture, BoxesKeepTheirSunkenEdge) {
  Process tool("quolmar-afk.exe");
  HWND main = tool.WaitForTopWindow(kMainTitle, kToolClass);
  ASSERT_NE(main, nullptr);
  ASSERT_TRUE(WaitFor([&] { return GetForegroundWindow() == main; }));
  std::vector<HWND> boxes;
  for (HWND child : ChildrenTopFirst(main)) {
    if (ClassOf(child) == "Edit") boxes.push_back(child);
  }
  ASSERT_EQ(boxes.size(), 2u);
  for (HWND box : boxes) {
    EXPECT_TRUE(WaitFor([&] { return WhiteOnTopLeftEdge(box) == 0; }))
        << "box " << GetDlgCtrlID(box) << " as the window first shows: " << WhiteOnTopLeftEdge(box)
        << " edge pixels white";
  }
  for (HWND box : boxes) {
    // Over the box's top-left corner, and a little beyond, but not the whole box.
    RECT r;
    GetWindowRect(box, &r);
    const RECT area = {r.left - 6, r.top - 6, r.left + 12, r.top + 8};
    {
      CoverWindow cover(area);
      ASSERT_NE(cover.window(), nullptr);
      Observe(200);
    }
    EXPECT_TRUE(WaitFor([&] { return WhiteOnTopLeftEdge(box) == 0; }))
        << "box " << GetDlgCtrlID(box) << " after a window covered its corner: " << WhiteOnTopLeftEdge(box)
        << " edge pixels white";
  }
}

}  // namespace
}  // namespace afk::test
