// The handlers that the tool's window tables bind: Start, Stop and the two
// key timers of the main window (the auto-play controller), and Help. They
// keep no variables; the tool's state is the state of its controls.
#pragma once

namespace afk {

void OnStartClicked();
void OnStopClicked();
void OnAttackTick();
void OnPickupTick();

// Opens the help window, or brings it up.
void OnHelpClicked();

}  // namespace afk
