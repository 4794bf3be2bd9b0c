// The window tables and the orders derived from them. Here rather than with
// the native unit tests: the tables bind the handlers, which need the window
// system.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/controller.h"
#include "app/help_window.h"
#include "app/main_window.h"
#include "tests/wine/support.h"

namespace afk {
namespace {

using test::Hex;

TEST(WindowTables, TextsAreCodePage936Bytes) {
  // Spelled out byte by byte, so that a wrong source or execution charset shows.
  EXPECT_EQ(Hex(kMainWindow.title), "51756f6c6d6172b9d2bbfab9a4bedf");
  EXPECT_EQ(Hex(kMainWindow.controls[kStartButton].text), "bfaacabcb9d2bbfa");
  EXPECT_EQ(Hex(kMainWindow.controls[kStopButton].text), "b9d8b1d5b9d2bbfa");
  EXPECT_EQ(Hex(kMainWindow.controls[kHelpButton].text), "b0efd6fa");
  EXPECT_EQ(Hex(kHelpWindow.title), "51756f6c6d6172b9d2bbfab9a4bedf202d20b0efd6fa");
}

struct RowCase {
  MainControl index;
  const char* name;
  ControlKind kind;
  int left, top, width, height;
  unsigned flags;
  Handler handler;  // nullptr for none
};

TEST(WindowTables, MainWindowRowsInCreationOrder) {
  const RowCase expected[] = {
    {kStartButton, "按钮1", ControlKind::Button, 32, 96, 70, 30, kVisible | kTabStop, OnStartClicked},
    {kPickupLabel, "标签1", ControlKind::Label, 16, 56, 180, 20, kVisible, nullptr},
    {kPickupBox, "捡物编辑框", ControlKind::EditBox, 136, 56, 32, 20, kVisible | kTabStop, nullptr},
    {kAttackLabel, "标签2", ControlKind::Label, 16, 16, 180, 20, kVisible, nullptr},
    {kAttackBox, "打怪编辑框", ControlKind::EditBox, 136, 16, 32, 20, kVisible | kTabStop, nullptr},
    {kAttackTimer, "时钟1", ControlKind::Timer, 184, 8, 26, 26, 0, OnAttackTick},
    {kPickupTimer, "时钟2", ControlKind::Timer, 184, 48, 26, 26, 0, OnPickupTick},
    {kStopButton, "按钮2", ControlKind::Button, 128, 96, 70, 30, kVisible | kDisabled | kTabStop, OnStopClicked},
    {kHelpButton, "按钮3", ControlKind::Button, 80, 136, 70, 30, kVisible | kTabStop, OnHelpClicked},
  };
  ASSERT_EQ(kMainWindow.controlCount, std::size(expected));
  EXPECT_EQ(kMainWindow.outerWidth, 237);
  EXPECT_EQ(kMainWindow.outerHeight, 203);
  for (const RowCase& want : expected) {
    SCOPED_TRACE(want.name);
    const ControlRow& row = kMainWindow.controls[want.index];
    EXPECT_STREQ(row.name, want.name);
    EXPECT_EQ(row.kind, want.kind);
    EXPECT_EQ(row.left, want.left);
    EXPECT_EQ(row.top, want.top);
    EXPECT_EQ(row.width, want.width);
    EXPECT_EQ(row.height, want.height);
    EXPECT_EQ(row.flags, want.flags);
    EXPECT_EQ(row.handler, want.handler);
  }
}

TEST(WindowTables, EachRateRowLeavesSevenSpacesForItsBox) {
  for (MainControl label : {kPickupLabel, kAttackLabel}) {
    const char* text = kMainWindow.controls[label].text;
    EXPECT_EQ(std::strlen(text), 28u) << text;
    // The run of spaces sits right before the last character, 次.
    EXPECT_NE(std::strstr(text, "       次"), nullptr) << text;
    EXPECT_EQ(std::strstr(text, "        "), nullptr) << "more than seven spaces";
    EXPECT_EQ(std::strchr(text, '&'), nullptr);
  }
  EXPECT_STREQ(kMainWindow.controls[kPickupBox].text, "1");
  EXPECT_STREQ(kMainWindow.controls[kAttackBox].text, "1");
}

TEST(WindowTables, EachBoxLiesInsideItsLabel) {
  for (auto [box, label] : {std::pair{kPickupBox, kPickupLabel}, std::pair{kAttackBox, kAttackLabel}}) {
    const ControlRow& b = kMainWindow.controls[box];
    const ControlRow& l = kMainWindow.controls[label];
    EXPECT_EQ(b.top, l.top);
    EXPECT_GE(b.left, l.left);
    EXPECT_LE(b.left + b.width, l.left + l.width);
    // The box is created after its label, so it stacks above it.
    EXPECT_GT(box, label);
  }
}

TEST(WindowTables, HelpWindowHoldsTheNote) {
  ASSERT_EQ(kHelpWindow.controlCount, 1u);
  EXPECT_EQ(kHelpWindow.outerWidth, 271);
  EXPECT_EQ(kHelpWindow.outerHeight, 135);
  const ControlRow& note = kHelpWindow.controls[0];
  EXPECT_STREQ(note.name, "标签1");
  EXPECT_EQ(note.kind, ControlKind::Label);
  EXPECT_EQ(note.flags, kVisible | kWordWrap);
  EXPECT_EQ(note.handler, nullptr);
  EXPECT_EQ(std::strlen(note.text), 198u);
  EXPECT_EQ(std::string(note.text, 4), "\r\n\r\n");
  const std::string text = note.text;
  EXPECT_NE(text.back(), '\n') << "no break after the last line";
  // Five text lines, each indented by four spaces.
  std::size_t lines = 0;
  for (std::size_t at = text.find("\r\n    "); at != std::string::npos; at = text.find("\r\n    ", at + 1)) ++lines;
  EXPECT_EQ(lines, 5u);
}

// Whether a row's initial flags make it a stop of the Tab key.
bool IsTabEligible(unsigned flags) {
  return (flags & kVisible) && !(flags & kDisabled) && (flags & kTabStop);
}

TEST(TabOrder, WalksEligibleControlsInCreationOrderBothWays) {
  std::vector<bool> eligible(kMainControlCount);
  for (std::size_t i = 0; i < kMainWindow.controlCount; ++i) {
    eligible[i] = IsTabEligible(kMainWindow.controls[i].flags);
  }
  std::vector<int> forward;
  int at = kStartButton;
  for (int i = 0; i < 5; ++i) forward.push_back(at = NextTabStop(eligible, at, false));
  EXPECT_EQ(forward, (std::vector<int>{kPickupBox, kAttackBox, kHelpButton, kStartButton, kPickupBox}));

  std::vector<int> backward;
  at = kStartButton;
  for (int i = 0; i < 4; ++i) backward.push_back(at = NextTabStop(eligible, at, true));
  EXPECT_EQ(backward, (std::vector<int>{kHelpButton, kAttackBox, kPickupBox, kStartButton}));
}

}  // namespace
}  // namespace afk
