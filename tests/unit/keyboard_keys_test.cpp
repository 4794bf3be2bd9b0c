/*
 * Table test of KeyCode, which adds modifier bits to a virtual-key value (in these cases Ctrl
 * 0x2000, Shift 0x4000, Alt 0x8000), and of ClassifyKey, which maps the combined code to an
 * action. The table expects plain Escape to close and Tab and Shift+Tab to move between controls;
 * every other code in it passes on.
 */
#include <gtest/gtest.h>

#include "ui/keyboard_keys.h"

namespace afk {
namespace {

struct KeyCase {
  int vk;
  bool ctrl, shift, alt;
  // For a modifier's own key its own bit is not added, but another held modifier's is: Shift held
  // with Ctrl gives kKeyShift | kCtrlBit.
  int code;
  KeyAction action;
};

TEST(KeyboardKeys, CodesAndActions) {
  const KeyCase cases[] = {
    {kKeyEscape, false, false, false, 27, KeyAction::Close},
    {kKeyTab, false, false, false, 9, KeyAction::NextControl},
    {kKeyTab, false, true, false, 0x4009, KeyAction::PrevControl},
    {kKeyEscape, true, false, false, 0x201B, KeyAction::PassOn},  // only Escape alone closes
    {kKeyEscape, false, true, false, 0x401B, KeyAction::PassOn},
    {kKeyTab, true, false, false, 0x2009, KeyAction::PassOn},     // Ctrl+Tab moves nothing
    {kKeyTab, false, true, true, 0xC009, KeyAction::PassOn},
    {kKeyEnter, false, false, false, 13, KeyAction::PassOn},      // no default button
    {kKeyF1, false, false, false, 112, KeyAction::PassOn},        // no help file
    {'A', false, false, true, 0x8041, KeyAction::PassOn},         // no mnemonics
    {0x73, false, false, true, 0x8073, KeyAction::PassOn},        // Alt+F4 reaches the system
    {' ', false, false, false, 32, KeyAction::PassOn},
    // A modifier adds nothing for its own press.
    {kKeyShift, false, true, false, kKeyShift, KeyAction::PassOn},
    {kKeyControl, true, false, false, kKeyControl, KeyAction::PassOn},
    {kKeyAlt, false, false, true, kKeyAlt, KeyAction::PassOn},
    {kKeyShift, true, true, false, kKeyShift | kCtrlBit, KeyAction::PassOn},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "vk " << c.vk << " ctrl " << c.ctrl << " shift " << c.shift << " alt " << c.alt);
    // ClassifyKey sees only the combined code, so Ctrl+Escape (0x201B) is a different key from
    // Escape (27) and passes on.
    const int code = KeyCode(c.vk, c.ctrl, c.shift, c.alt);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(ClassifyKey(code), c.action);
  }
}

}  // namespace
}  // namespace afk
