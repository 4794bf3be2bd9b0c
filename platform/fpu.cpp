#include "platform/fpu.h"

namespace afk {

void ResetFloatingPointUnit() {
  asm volatile("fninit");
}

unsigned short FloatingPointControlWord() {
  unsigned short word = 0;
  asm volatile("fnstcw %0" : "=m"(word));
  return word;
}

}  // namespace afk
