// The text of the fatal error report, composed without the window system and
// without allocating: one of the reports is for memory that could not be had.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace afk {

// A text in a fixed buffer; what does not fit is cut off (the tool's own
// messages are all far shorter).
class FatalText {
 public:
  static constexpr std::size_t kCapacity = 512;

  FatalText() { bytes_[0] = '\0'; }
  void Append(std::string_view text);
  void AppendDecimal(std::int32_t n);  // signed decimal, as wsprintfA's "%d"
  const char* c_str() const { return bytes_; }
  std::size_t size() const { return size_; }

 private:
  char bytes_[kCapacity];
  std::size_t size_ = 0;
};

// "运行时出错!" CR LF CR LF, then "错误代码：" N CR LF CR LF when the error
// number N is not 0, then "错误信息：" message CR LF when there is a message.
FatalText ComposeFatalText(std::string_view message, std::int32_t errorNumber);

// "分配 %d 字节内存失败!" for a copy that could not get its memory.
FatalText AllocationFailureText(std::int32_t bytes);

}  // namespace afk
