// The shell: the process from start to end, the one event loop, event
// delivery to the handlers that the window tables bind, and the fatal report.
#pragma once

#include "platform/win32.h"
#include "ui/icons.h"
#include "ui/window_desc.h"

namespace afk {

enum class WindowId { Main, Help };
constexpr int kWindowCount = 2;

enum class ControlEvent { Click, Tick };

struct WindowEntry {
  const WindowDesc* desc;  // the window's description; nullptr once released
  HWND hwnd;               // the live window; nullptr while it is not open
  IconPair icons;          // loaded for its first build, kept until shutdown
};

// The shell's process-wide state; one instance, from ProgramEntry to the end.
struct AppShell {
  WindowEntry windows[kWindowCount];
  int suspendCount;         // events reach their handlers only while it is 0
  bool loopRunning;         // set when the event loop starts, never cleared
  void (*cleanupRoutine)(); // the registered clean-up routine, or nullptr
};

AppShell& Shell();

// The program's own start-up and clean-up hooks; it has nothing to do in either.
void StartupRoutine();
void CleanupRoutine();

// Runs the program: prepares the process, opens the main window and runs
// the event loop until the last window is gone. Returns 0.
int ProgramEntry();

// Opens a window of the program, or brings it up when it is open already.
// True when the window is open afterwards. No caller of this program asks
// for an owner or a modal window.
bool OpenWindow(WindowId window, HWND owner = nullptr, bool modal = false);

void RunEventLoop();

// Handles the messages already waiting, one by one as the event loop does,
// without waiting for more; leaves a quit message in the queue.
void ProcessWaitingMessages();

// Calls the handler bound to a control's event, unless delivery is suspended.
void DeliverEvent(WindowId window, int control, ControlEvent event);

// Suspends event delivery around a modal step of a handler (a message box
// that takes messages while it is up), and resumes it afterwards.
void SuspendEventDelivery();
void ResumeEventDelivery();

// Shows the fatal error box and ends the process with exit code -1.
[[noreturn]] void ReportFatalError(const char* message, int errorNumber = 0);

void Shutdown(int exitCode);

// The live window of a control, or nullptr while its window is not open.
HWND ControlWindow(WindowId window, int control);

// Which window of the program a top-level window is; false when it is none.
bool FindWindowId(HWND topLevel, WindowId* window);

// Called by a window of the program as the last step of its destruction.
void OnWindowDestroyed(WindowId window, HWND hwnd);

}  // namespace afk
