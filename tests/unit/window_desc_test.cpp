// The orders that the window kit derives from a description.
#include <gtest/gtest.h>

#include "ui/window_desc.h"

namespace afk {
namespace {

TEST(TabOrder, EdgeCases) {
  EXPECT_EQ(NextTabStop({}, -1, false), -1);
  EXPECT_EQ(NextTabStop({false, false}, 0, false), -1);
  EXPECT_EQ(NextTabStop({false, true, true}, -1, false), 1) << "from nowhere Tab takes the first";
  EXPECT_EQ(NextTabStop({true, true, false}, -1, true), 1) << "from nowhere Shift+Tab takes the last";
  EXPECT_EQ(NextTabStop({true, false}, 0, false), 0) << "the only one stays";
}

TEST(Placement, CentredWithTruncatingDivision) {
  const Point main = CentredPosition(1024, 768, 237, 203);
  EXPECT_EQ(main.x, 393);
  EXPECT_EQ(main.y, 282);
  const Point help = CentredPosition(1024, 768, 271, 135);
  EXPECT_EQ(help.x, 376);
  EXPECT_EQ(help.y, 316);
  // A window larger than the screen: truncation toward zero, not flooring.
  const Point big = CentredPosition(100, 100, 237, 203);
  EXPECT_EQ(big.x, -68);
  EXPECT_EQ(big.y, -51);
}

}  // namespace
}  // namespace afk
