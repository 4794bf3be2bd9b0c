// The tool's start-up window: two rate rows, Start, Stop, Help and the two
// hidden key timers.
#pragma once

#include "ui/window_desc.h"

namespace afk {

// Index of each control in the table, which is creation order.
enum MainControl : int {
  kStartButton,   // 按钮1
  kPickupLabel,   // 标签1
  kPickupBox,     // 捡物编辑框
  kAttackLabel,   // 标签2
  kAttackBox,     // 打怪编辑框
  kAttackTimer,   // 时钟1
  kPickupTimer,   // 时钟2
  kStopButton,    // 按钮2
  kHelpButton,    // 按钮3
  kMainControlCount
};

extern const WindowDesc kMainWindow;

}  // namespace afk
