// How a window of the kit reads a key-down before the focused control sees
// it. Platform-free: the virtual-key codes used here are fixed by Windows.
#pragma once

namespace afk {

enum : int {
  kKeyTab = 0x09,
  kKeyEnter = 0x0D,
  kKeyShift = 0x10,
  kKeyControl = 0x11,
  kKeyAlt = 0x12,
  kKeyEscape = 0x1B,
  kKeyF1 = 0x70,
  kCtrlBit = 0x2000,
  kShiftBit = 0x4000,
  kAltBit = 0x8000,
};

// The key code of a key-down: the virtual-key code plus a bit for each
// modifier held down. A modifier key adds nothing for its own press.
int KeyCode(int virtualKey, bool ctrl, bool shift, bool alt);

enum class KeyAction {
  Close,        // Escape alone: the window closes itself
  NextControl,  // Tab alone
  PrevControl,  // Shift+Tab
  PassOn,       // every other key goes on to the focused control
};

KeyAction ClassifyKey(int keyCode);

}  // namespace afk
