// A press is a key's down and up, back to back; no other event of the tool
// comes between them. Under Wine the key press waits for the low-level
// keyboard hooks, and a message that another thread sends meanwhile is
// handed to the tool inside that wait. Here the hook itself sends a click of
// Help at the first A down, once both timers' ticks have fallen due: run at
// once, Help's handler would open its window and, doing so, take the waiting
// ticks and press keys in the middle of the press.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "app/help_window.h"
#include "app/main_window.h"
#include "tests/wine/support.h"
#include "ui/window.h"

namespace afk::test {
namespace {

TEST(PressInterruption, AClickSentDuringAPressIsTakenAfterIt) {
  KeyRecorder keys;
  ASSERT_TRUE(keys.installed());
  ForegroundWindow sink;  // takes the presses, so none lands in the tool's boxes
  ASSERT_TRUE(OpenWindow(kMainWindow));
  HWND help = ControlWindow(kMainWindow, kHelpButton);
  ASSERT_NE(help, nullptr);
  SetWindowTextA(ControlWindow(kMainWindow, kAttackBox), "100");
  SetWindowTextA(ControlWindow(kMainWindow, kPickupBox), "100");

  std::atomic<bool> clicked{false};
  keys.OnEvent([&](const KeyEvent& e) {
    if (e.vk != 'A' || e.up || clicked.exchange(true)) return;
    Sleep(50);  // both 10 ms timers fall due
    DWORD_PTR result = 0;
    SendMessageTimeoutA(help, BM_CLICK, 0, 0, SMTO_NORMAL, kTimeoutMs, &result);
  });
  ASSERT_TRUE(sink.TakeForeground());
  SendMessageA(ControlWindow(kMainWindow, kStartButton), BM_CLICK, 0, 0);

  // The click is not lost: the help window opens, after the press.
  EXPECT_TRUE(WaitFor([&] { return clicked && LiveWindow(kHelpWindow) != nullptr; }));
  SendMessageA(ControlWindow(kMainWindow, kStopButton), BM_CLICK, 0, 0);
  EXPECT_TRUE(WaitFor([&] { return keys.Presses('A') > 0 && keys.events().back().up; }));
  keys.OnEvent(nullptr);

  // Every down is followed at once by the up of the same key. The help
  // window takes the foreground meanwhile: the window system's own key-ups
  // that this may bring (WithoutWindowSystemKeyUps) are not the tool's.
  std::vector<KeyEvent> presses;
  for (const KeyEvent& e : WithoutWindowSystemKeyUps(keys.events())) {
    if (e.vk == 'A' || e.vk == VK_SPACE) presses.push_back(e);
  }
  ASSERT_GE(presses.size(), 2u);
  std::string sequence;
  bool paired = true;
  for (std::size_t i = 0; i < presses.size(); ++i) {
    const bool expectUp = i % 2 == 1;
    paired = paired && presses[i].up == expectUp && (!expectUp || presses[i].vk == presses[i - 1].vk);
    sequence += std::string(presses[i].vk == 'A' ? " A" : " Space") + (presses[i].up ? " up" : " down") + " @" +
                std::to_string(presses[i].time);
  }
  EXPECT_TRUE(paired) << "the events:" << sequence;

  if (HWND helpWindow = LiveWindow(kHelpWindow)) DestroyWindow(helpWindow);
  if (HWND main = LiveWindow(kMainWindow)) DestroyWindow(main);
  ProcessWaitingMessages();
}

}  // namespace
}  // namespace afk::test
