/*
 * Checks that ComposeFatalText builds the runtime-error text from a message and an error number,
 * and that AllocationFailureText puts a byte count into its sentence. In the expected texts, a
 * code line appears only for a non-zero number and a message line only for a non-empty message,
 * each behind CRLF pairs.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "app/fatal_text.h"

namespace afk {
namespace {

struct FatalCase {
  const char* message;
  std::int32_t errorNumber;
  const char* text;
};

TEST(FatalText, Composition) {
  const FatalCase cases[] = {
    {"不能整除于零", 0, "运行时出错!\r\n\r\n错误信息：不能整除于零\r\n"},
    {"", 0, "运行时出错!\r\n\r\n"},
    {"", 5, "运行时出错!\r\n\r\n错误代码：5\r\n\r\n"},
    {"x", -7, "运行时出错!\r\n\r\n错误代码：-7\r\n\r\n错误信息：x\r\n"},
    {"m", INT_MIN, "运行时出错!\r\n\r\n错误代码：-2147483648\r\n\r\n错误信息：m\r\n"},
    {"m", INT_MAX, "运行时出错!\r\n\r\n错误代码：2147483647\r\n\r\n错误信息：m\r\n"},
  };
  for (const FatalCase& c : cases) {
    const FatalText text = ComposeFatalText(c.message, c.errorNumber);
    // Built from size() rather than c_str() alone, so a stray NUL or a wrong length fails the
    // comparison.
    EXPECT_EQ(std::string(text.c_str(), text.size()), c.text);
  }
}

TEST(FatalText, HeadlineBytes) {
  // 运行时出错! in code page 936, its exclamation mark the ASCII one.
  EXPECT_STREQ(ComposeFatalText("", 0).c_str(), "\xD4\xCB\xD0\xD0\xCA\xB1\xB3\xF6\xB4\xED!\r\n\r\n");
}

TEST(FatalText, AllocationFailure) {
  EXPECT_STREQ(AllocationFailureText(12).c_str(), "分配 12 字节内存失败!");
  EXPECT_STREQ(AllocationFailureText(0).c_str(), "分配 0 字节内存失败!");
}

TEST(FatalText, AnOverlongMessageIsCutNotOverrun) {
  const std::string huge(5000, 'x');
  const FatalText text = ComposeFatalText(huge, 0);
  // A 5000-byte message is cut to one byte under capacity, and strlen equals size(), so the
  // terminator follows the last kept byte.
  EXPECT_EQ(text.size(), FatalText::kCapacity - 1);
  EXPECT_EQ(std::string(text.c_str()).size(), text.size());
  const std::string headline = "运行时出错!\r\n\r\n错误信息：";
  // The headline survives whole, so the cut falls inside the message.
  EXPECT_EQ(std::string(text.c_str(), headline.size()), headline);
}

}  // namespace
}  // namespace afk
