// The shell: the process from start to end and the fatal report. The event
// loop and the delivery of events to the handlers that the window tables
// bind are the window kit's (ui/event_delivery.h).
#pragma once

namespace afk {

// Runs the program: prepares the process, opens the main window and runs
// the event loop until the last window is gone. Returns 0.
int ProgramEntry();

// Shows the fatal error box and ends the process with exit code -1.
[[noreturn]] void ReportFatalError(const char* message, int errorNumber = 0);

// The end of the run: no handler runs and no window opens any more, and the
// window icons are destroyed.
void Shutdown();

}  // namespace afk
