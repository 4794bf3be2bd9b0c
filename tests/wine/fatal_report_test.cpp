// The fatal error report, shown by the probe program and dismissed here.
#include <gtest/gtest.h>

#include "tests/wine/support.h"

namespace afk::test {
namespace {

std::string ValueOf(const std::string& output, const std::string& key) {
  const std::string prefix = key + "=";
  for (std::size_t at = 0; at < output.size();) {
    std::size_t end = output.find('\n', at);
    if (end == std::string::npos) end = output.size();
    const std::string line = output.substr(at, end - at);
    if (line.compare(0, prefix.size(), prefix) == 0) return line.substr(prefix.size());
    at = end + 1;
  }
  return "(missing)";
}

// Waits for the probe's box, checks what it showed, dismisses it with Enter
// and checks the exit code -1.
void ExpectReport(Process& probe, const std::string& textHex) {
  ASSERT_TRUE(WaitFor([&] { return probe.Output().find("box-ready") != std::string::npos; }, kStartTimeoutMs))
      << "no box; probe said: " << probe.Output();
  const std::string out = probe.Output();
  EXPECT_EQ(ValueOf(out, "caption"), Hex("错误"));
  EXPECT_EQ(ValueOf(out, "text"), textHex);
  EXPECT_EQ(ValueOf(out, "icon"), "hand");
  EXPECT_EQ(ValueOf(out, "owner"), "none");
  EXPECT_EQ(ValueOf(out, "buttons"), "1");
  HWND box = probe.WaitForTopWindow("错误", "#32770");
  ASSERT_NE(box, nullptr);
  ASSERT_TRUE(BringToForeground(box));
  PressKey(VK_RETURN);
  DWORD code = 0;
  ASSERT_TRUE(probe.WaitExit(&code));
  EXPECT_EQ(code, 0xFFFFFFFFu) << "ExitProcess(-1)";
}

TEST(FatalReport, TextWithMessageAndNoErrorNumber) {
  Process probe("afk_probe.exe", "fatal " + Hex("不能整除于零") + " 0", true);
  ExpectReport(probe, Hex("运行时出错!\r\n\r\n错误信息：不能整除于零\r\n"));
}

TEST(FatalReport, TextWithErrorNumber) {
  Process probe("afk_probe.exe", "fatal " + Hex("x") + " -42", true);
  ExpectReport(probe, Hex("运行时出错!\r\n\r\n错误代码：-42\r\n\r\n错误信息：x\r\n"));
}

TEST(FatalReport, MainWindowThatCannotBeBuilt) {
  // The window system refuses the edit boxes: building fails as a whole.
  Process probe("afk_probe.exe", "refuse Edit", true);
  ExpectReport(probe, Hex("运行时出错!\r\n\r\n错误信息：载入启动窗口失败\r\n"));
  EXPECT_NE(probe.Output().find("refused=Edit"), std::string::npos);
}

TEST(FatalReport, NoHandlerRunsWhileTheBoxIsUp) {
  KeyRecorder recorder;
  ASSERT_TRUE(recorder.installed());
  Process probe("afk_probe.exe", "fatal-while-running", true);
  ASSERT_TRUE(WaitFor([&] { return probe.Output().find("main-open") != std::string::npos; }, kStartTimeoutMs));
  ForegroundWindow sink;  // the presses land here, not in the probe's buttons
  ASSERT_TRUE(sink.TakeForeground());
  ASSERT_TRUE(WaitFor([&] { return probe.Output().find("box-ready") != std::string::npos; }, kStartTimeoutMs))
      << probe.Output();
  // The timers did press keys before the report...
  EXPECT_GT(recorder.Presses('A') + recorder.Presses(VK_SPACE), 0);
  // ...and none while the box is up, though both timers are still set to
  // 10 ms; nor did the queued Help click open the help window.
  recorder.Clear();
  Observe(1000);
  EXPECT_EQ(recorder.events().size(), 0u);
  EXPECT_EQ(probe.FindTopWindow("Quolmar挂机工具 - 帮助"), nullptr);
  ExpectReport(probe, Hex("运行时出错!\r\n\r\n错误信息：不能整除于零\r\n"));
}

}  // namespace
}  // namespace afk::test
