// The running tool's main window, as the tests that drive it find it.
#pragma once

#include "app/main_window.h"
#include "tests/wine/support.h"

namespace afk::test {

inline constexpr char kMainTitle[] = "Quolmar挂机工具";
inline constexpr char kHelpTitle[] = "Quolmar挂机工具 - 帮助";
inline constexpr char kToolClass[] = "QuolmarWindow";

// Waits until `tool` shows its main window in front, with a control focused
// and with the window system's focus (`witness`, held from before the tool
// started, let go), and gives the window in `main` and its controls by their
// index in `controls`. Fails the test, saying which step never came.
void OpenMainWindow(const Process& tool, FocusWitness& witness, HWND* main, HWND (&controls)[kMainControlCount]);

}  // namespace afk::test
