/*
 * Helpers for the auto-play tests that read what the tool did: names and a timeline of recorded
 * key events for failure messages, a check that the recorded events form whole presses, and reads
 * of a message box's children. WellFormedPresses first drops the window system's own key-ups, then
 * walks the rest with a single held-key state.
 */
#include "tests/wine/autoplay_fixture.h"

#include <sstream>

namespace afk::test {

std::string KeyName(DWORD vk) {
  if (vk == kKeyA) return "A";
  if (vk == kKeySpace) return "Space";
  // Any other key shows as its decimal code, so VK_RETURN reads "key 13".
  return "key " + std::to_string(vk);
}

std::string Timeline(const std::vector<KeyEvent>& events, DWORD origin) {
  std::ostringstream out;
  for (const KeyEvent& e : events) {
    // The DWORD difference wraps, and the cast to long then shows an event stamped before origin
    // as negative, e.g. 990 against 1000 prints -10.
    out << "\n  +" << static_cast<long>(e.time - origin) << " ms " << KeyName(e.vk) << (e.up ? " up" : " down")
        << " scan " << e.scanCode << (e.injected ? " injected" : "");
  }
  return out.str();
}

testing::AssertionResult WellFormedPresses(const std::vector<KeyEvent>& recorded) {
  const std::vector<KeyEvent> events = WithoutWindowSystemKeyUps(recorded);
  DWORD down = 0;  // the key that is down, 0 while none is
  for (std::size_t i = 0; i < events.size(); ++i) {
    const KeyEvent& e = events[i];
    std::ostringstream where;
    where << "event " << i << " (" << KeyName(e.vk) << (e.up ? " up" : " down") << "): ";
    if (e.vk != kKeyA && e.vk != kKeySpace) return testing::AssertionFailure() << where.str() << "not a key of the tool";
    if (e.scanCode != 0) return testing::AssertionFailure() << where.str() << "scan code " << e.scanCode;
    if (!e.injected) return testing::AssertionFailure() << where.str() << "not injected";
    if (!e.up) {
      // A second key-down, even of the same key, fails before the first is released.
      if (down != 0) return testing::AssertionFailure() << where.str() << "while " << KeyName(down) << " is down";
      down = e.vk;
    } else {
      if (down != e.vk) return testing::AssertionFailure() << where.str() << "without its key-down";
      down = 0;
    }
  }
  if (down != 0) return testing::AssertionFailure() << KeyName(down) << " is left down";
  return testing::AssertionSuccess();
}

std::string MessageOf(HWND box) {
  std::string message;
  for (HWND child : ChildrenTopFirst(box)) {
    if (_stricmp(ClassOf(child).c_str(), "Static") != 0) continue;
    const std::string text = TextOf(child);
    // Strict > keeps the first of equally long texts, in top-first order.
    if (text.size() > message.size()) message = text;
  }
  return message;
}

int ChildrenOfClass(HWND parent, const char* className) {
  int n = 0;
  for (HWND child : ChildrenTopFirst(parent)) n += _stricmp(ClassOf(child).c_str(), className) == 0;
  return n;
}

}  // namespace afk::test
