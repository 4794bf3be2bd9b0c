#pragma once

namespace afk {

// Puts the x87 unit in its initial state, as FNINIT does: control word 0x37F,
// every exception masked, 64-bit significand, rounding to nearest.
void ResetFloatingPointUnit();

// The x87 control word as it stands (for checks of the state above).
unsigned short FloatingPointControlWord();

}  // namespace afk
