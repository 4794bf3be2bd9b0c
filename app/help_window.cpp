#include "app/help_window.h"

namespace afk {

namespace {

const ControlRow kHelpControls[] = {
  {"标签1", ControlKind::Label, 0, 0, 256, 96,
   "\r\n\r\n"
   "    本软件是专门给离开电脑者挂机使用的。\r\n"
   "    本软件不如VIP挂机，但希望大家不嫌弃。\r\n"
   "    如果点击其他窗口会很惨的！！\r\n"
   "    本软件绝对绿色，没有任何盗号手法！\r\n"
   "    输入框内千万不要填写空白或者0！",
   kVisible | kWordWrap, nullptr},
};

}  // namespace

// Its icons are the program's icon group (app/resources.rc).
const WindowDesc kHelpWindow = {
  "Quolmar挂机工具 - 帮助", 271, 135, WindowIcon::ProgramIcon, "DEFAULT_ICON",
  kHelpControls, sizeof kHelpControls / sizeof kHelpControls[0],
};

}  // namespace afk
