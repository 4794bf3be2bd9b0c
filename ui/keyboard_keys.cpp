#include "ui/keyboard_keys.h"

namespace afk {

int KeyCode(int virtualKey, bool ctrl, bool shift, bool alt) {
  int code = virtualKey & 0xFF;
  if (ctrl && virtualKey != kKeyControl) code |= kCtrlBit;
  if (shift && virtualKey != kKeyShift) code |= kShiftBit;
  if (alt && virtualKey != kKeyAlt) code |= kAltBit;
  return code;
}

KeyAction ClassifyKey(int keyCode) {
  switch (keyCode) {
    case kKeyEscape: return KeyAction::Close;
    case kKeyTab: return KeyAction::NextControl;
    case kKeyTab | kShiftBit: return KeyAction::PrevControl;
    // Enter looks for a default push button and F1 for a help file; the tool
    // has neither, and no control text holds an "&" for Alt+letter, so all
    // of these go on to the focused control unchanged.
    default: return KeyAction::PassOn;
  }
}

}  // namespace afk
