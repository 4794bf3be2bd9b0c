#include "ui/window_desc.h"

namespace afk {

int NextTabStop(const std::vector<bool>& eligible, int current, bool backward) {
  const int count = static_cast<int>(eligible.size());
  if (count == 0) return -1;
  const int step = backward ? count - 1 : 1;
  // From no focused control, Tab starts at the first and Shift+Tab at the last.
  int i = current >= 0 && current < count ? current : (backward ? 0 : count - 1);
  for (int tries = 0; tries < count; ++tries) {
    i = (i + step) % count;
    if (eligible[i]) return i;
  }
  return -1;
}

Point CentredPosition(int screenWidth, int screenHeight, int outerWidth, int outerHeight) {
  return {(screenWidth - outerWidth) / 2, (screenHeight - outerHeight) / 2};
}

}  // namespace afk
