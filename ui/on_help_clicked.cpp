#include "app/app_shell.h"
#include "ui/help_window.h"

namespace afk {

void OnHelpClicked() {
  // Whether the window could be opened changes nothing here.
  OpenWindow(WindowId::Help);
}

}  // namespace afk
