#include "app/main_window.h"

#include "app/controller.h"

namespace afk {

namespace {

// Each label leaves a run of seven spaces where its row's edit box sits, so
// the row reads as one sentence with the box in the gap.
const ControlRow kMainControls[] = {
  // name          kind                  left top  w    h   text                              flags                                handler
  {"按钮1",       ControlKind::Button,  32,  96, 70,  30, "开始挂机",                        kVisible | kTabStop,                 OnStartClicked},
  {"标签1",       ControlKind::Label,   16,  56, 180, 20, "捡物系统 - 一秒内捡       次",    kVisible,                            nullptr},
  {"捡物编辑框",  ControlKind::EditBox, 136, 56, 32,  20, "1",                               kVisible | kTabStop,                 nullptr},
  {"标签2",       ControlKind::Label,   16,  16, 180, 20, "打怪系统 - 一秒内打       次",    kVisible,                            nullptr},
  {"打怪编辑框",  ControlKind::EditBox, 136, 16, 32,  20, "1",                               kVisible | kTabStop,                 nullptr},
  {"时钟1",       ControlKind::Timer,   184, 8,  26,  26, nullptr,                           0,                                   OnAttackTick},
  {"时钟2",       ControlKind::Timer,   184, 48, 26,  26, nullptr,                           0,                                   OnPickupTick},
  {"按钮2",       ControlKind::Button,  128, 96, 70,  30, "关闭挂机",                        kVisible | kDisabled | kTabStop,     OnStopClicked},
  {"按钮3",       ControlKind::Button,  80,  136, 70, 30, "帮助",                            kVisible | kTabStop,                 OnHelpClicked},
};
static_assert(sizeof kMainControls / sizeof kMainControls[0] == kMainControlCount,
              "the table and MainControl must list the same controls");

}  // namespace

// Its icons come from the icon file that app/resources.rc holds as data.
const WindowDesc kMainWindow = {
  "Quolmar挂机工具", 237, 203, WindowIcon::OwnIconSet, "MAIN_ICON_SET",
  kMainControls, kMainControlCount,
};

}  // namespace afk
