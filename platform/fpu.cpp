/*
 * Resets the x87 unit with one FNINIT, the form that does not wait.
 */
#include "platform/fpu.h"

namespace afk {

void ResetFloatingPointUnit() {
  asm volatile("fninit");
}

}  // namespace afk
