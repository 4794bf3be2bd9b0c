#include "tests/wine/tool_window.h"

#include <gtest/gtest.h>

namespace afk::test {

void OpenMainWindow(const Process& tool, FocusWitness& witness, HWND* main, HWND (&controls)[kMainControlCount]) {
  ASSERT_TRUE(tool.started()) << tool.StartError();
  const HWND window = tool.WaitForTopWindow(kMainTitle, kToolClass);
  ASSERT_NE(window, nullptr) << "the main window did not appear";
  // Shown last, it takes the foreground and focuses its first control.
  ASSERT_TRUE(WaitFor([&] { return GetForegroundWindow() == window; })) << "the main window never came in front";
  ASSERT_TRUE(WaitFor([&] { return FocusOfThread(window) != nullptr; })) << "no control of the main window took the focus";
  ASSERT_TRUE(witness.WaitUntilLetGo()) << "the main window never took the window system's focus";
  for (HWND child : ChildrenTopFirst(window)) {
    const int index = GetDlgCtrlID(child) - 1;
    ASSERT_GE(index, 0);
    ASSERT_LT(index, kMainControlCount);
    controls[index] = child;
  }
  *main = window;
}

}  // namespace afk::test
