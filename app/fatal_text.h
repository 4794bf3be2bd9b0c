// The text of the fatal error report, composed without the window system.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace afk {

// "运行时出错!" CR LF CR LF, then "错误代码：" N CR LF CR LF when the error
// number N is not 0, then "错误信息：" message CR LF when there is a message.
std::string ComposeFatalText(std::string_view message, std::int32_t errorNumber);

// "分配 %d 字节内存失败!" for a copy that could not get its memory.
std::string AllocationFailureText(std::int32_t bytes);

}  // namespace afk
