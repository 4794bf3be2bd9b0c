#include "app/app_shell.h"

#include "app/fatal_text.h"
#include "app/main_window.h"
#include "platform/fpu.h"
#include "platform/win32.h"
#include "ui/window.h"

namespace afk {

int ProgramEntry() {
  // Every run starts with the x87 unit in its initial state (all exceptions
  // masked, 64-bit significand, rounding to nearest), whatever the C run-time
  // start-up or a library's initialisation set before. The rate conversion
  // computes on integers and does not depend on it; any other floating point
  // on this thread, the window system's own included, runs in that one known
  // state, in which no step traps.
  ResetFloatingPointUnit();
  if (!OpenWindow(kMainWindow)) ReportFatalError("载入启动窗口失败");
  RunEventLoop();
  return 0;
}

void ReportFatalError(const char* message, int errorNumber) {
  SuspendEventDelivery();  // for good: no handler runs from here on
  const FatalText text = ComposeFatalText(message != nullptr ? message : "", errorNumber);
  MessageBoxA(nullptr, text.c_str(), "错误", MB_OK | MB_ICONERROR);
  Shutdown();
  ExitProcess(static_cast<UINT>(-1));
}

void Shutdown() { ShutdownWindows(); }

}  // namespace afk
