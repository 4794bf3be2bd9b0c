#include "app/fatal_text.h"

namespace afk {

namespace {

// Signed decimal, as wsprintfA's "%d" writes it.
std::string Decimal(std::int32_t n) {
  std::uint32_t magnitude = n < 0 ? 0u - static_cast<std::uint32_t>(n) : static_cast<std::uint32_t>(n);
  char digits[12];
  int i = sizeof digits;
  do {
    digits[--i] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (n < 0) digits[--i] = '-';
  return std::string(digits + i, sizeof digits - i);
}

}  // namespace

std::string ComposeFatalText(std::string_view message, std::int32_t errorNumber) {
  std::string text = "运行时出错!\r\n\r\n";
  if (errorNumber != 0) text += "错误代码：" + Decimal(errorNumber) + "\r\n\r\n";
  if (!message.empty()) {
    text += "错误信息：";
    text += message;
    text += "\r\n";
  }
  return text;
}

std::string AllocationFailureText(std::int32_t bytes) {
  return "分配 " + Decimal(bytes) + " 字节内存失败!";
}

}  // namespace afk
