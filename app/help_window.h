// The help window: one word-wrapped label with a short usage note.
#pragma once

#include "ui/window_desc.h"

namespace afk {

extern const WindowDesc kHelpWindow;

}  // namespace afk
