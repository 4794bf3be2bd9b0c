#pragma once

#include "platform/win32.h"

namespace afk {

// Registers one of the tool's own window classes: the arrow cursor, no
// background brush (each kind paints its own), no icon. True when the class
// exists afterwards, registered now or by an earlier window of the process.
bool RegisterToolClass(const char* name, UINT style, WNDPROC procedure);

}  // namespace afk
