#include "app/fatal_text.h"

namespace afk {

void FatalText::Append(std::string_view text) {
  for (char c : text) {
    if (size_ + 1 >= kCapacity) break;
    bytes_[size_++] = c;
  }
  bytes_[size_] = '\0';
}

void FatalText::AppendDecimal(std::int32_t n) {
  std::uint32_t magnitude = n < 0 ? 0u - static_cast<std::uint32_t>(n) : static_cast<std::uint32_t>(n);
  char digits[12];
  std::size_t i = sizeof digits;
  do {
    digits[--i] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (n < 0) digits[--i] = '-';
  Append(std::string_view(digits + i, sizeof digits - i));
}

FatalText ComposeFatalText(std::string_view message, std::int32_t errorNumber) {
  FatalText text;
  text.Append("运行时出错!\r\n\r\n");
  if (errorNumber != 0) {
    text.Append("错误代码：");
    text.AppendDecimal(errorNumber);
    text.Append("\r\n\r\n");
  }
  if (!message.empty()) {
    text.Append("错误信息：");
    text.Append(message);
    text.Append("\r\n");
  }
  return text;
}

FatalText AllocationFailureText(std::int32_t bytes) {
  FatalText text;
  text.Append("分配 ");
  text.AppendDecimal(bytes);
  text.Append(" 字节内存失败!");
  return text;
}

}  // namespace afk
