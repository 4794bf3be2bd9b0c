// The help window: one word-wrapped label with a short usage note.
#pragma once

#include "ui/window_desc.h"

namespace afk {

extern const WindowDesc kHelpWindow;

// Click of the Help button: opens the help window, or brings it up.
void OnHelpClicked();

}  // namespace afk
