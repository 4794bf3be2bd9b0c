// One complete press of one key, injected into the system's keyboard input.
#pragma once

namespace afk {

// Key down, then key up, of the virtual key in the low 8 bits of `virtualKey`.
// Goes to whichever window has the keyboard focus in the foreground.
void PressKey(int virtualKey);

}  // namespace afk
