/*
 * Registers one tool window class, and counts an existing class of that name as success.
 */
#include "platform/window_class.h"

namespace afk {

bool RegisterToolClass(const char* name, UINT style, WNDPROC procedure) {
  WNDCLASSA wc = {};
  wc.style = style;
  wc.lpfnWndProc = procedure;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
  wc.lpszClassName = name;
  // The || only reads GetLastError after RegisterClassA has failed, so an older error cannot
  // count.
  return RegisterClassA(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace afk
