// The window tables bind handlers that live on the window-system side. The
// native tests link these instead: each records its own name, so a test can
// check which handler a table row calls.
#include "tests/unit/handler_seams.h"

#include "autoplay/controller.h"
#include "ui/help_window.h"

namespace afk {

std::vector<std::string>& CalledHandlers() {
  static std::vector<std::string> called;
  return called;
}

void OnStartClicked() { CalledHandlers().push_back("OnStartClicked"); }
void OnStopClicked() { CalledHandlers().push_back("OnStopClicked"); }
void OnAttackTick() { CalledHandlers().push_back("OnAttackTick"); }
void OnPickupTick() { CalledHandlers().push_back("OnPickupTick"); }
void OnHelpClicked() { CalledHandlers().push_back("OnHelpClicked"); }

}  // namespace afk
