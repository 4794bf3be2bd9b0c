#include "platform/press_key.h"

#include "platform/win32.h"

namespace afk {

void PressKey(int virtualKey) {
  const BYTE key = static_cast<BYTE>(virtualKey & 0xFF);
  // Back to back, no scan code, no extended flag, no modifiers around them:
  // the two events of one press are never split by another press.
  keybd_event(key, 0, 0, 0);
  keybd_event(key, 0, KEYEVENTF_KEYUP, 0);
}

}  // namespace afk
