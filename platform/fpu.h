#pragma once

namespace afk {

// Puts the x87 unit in its initial state, as FNINIT does: control word 0x37F,
// every exception masked, 64-bit significand, rounding to nearest.
void ResetFloatingPointUnit();

}  // namespace afk
