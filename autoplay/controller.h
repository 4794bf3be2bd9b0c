// The auto-play controller: the handlers of Start, Stop and the two key timers.
// It keeps no variables; its state is the state of the main window's controls.
#pragma once

namespace afk {

void OnStartClicked();
void OnStopClicked();
void OnAttackTick();
void OnPickupTick();

}  // namespace afk
