// The worked examples on Windows: the 64-bit build computes with SSE and an
// x87 unit set to 53-bit precision, neither of which the periods may follow.

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

#include "rate/rate_to_period.h"
#include "tests/common/rate_examples.h"

namespace afk {
namespace {

TEST(RateToPeriodOnWindows, WorkedExamples) {
  for (const test::RateExample& example : test::kRateExamples) {
    std::string shown;
    for (const char* p = example.text; *p; ++p) {
      char byte[8];
      std::snprintf(byte, sizeof byte, "\\x%02X", static_cast<unsigned char>(*p));
      shown += byte;
    }
    SCOPED_TRACE(shown);
    const std::optional<PeriodMs> period = RateToPeriod(example.text);
    EXPECT_EQ(period.has_value(), !example.zeroRate);
    if (period && !example.zeroRate) {
      EXPECT_EQ(*period, example.period);
    }
  }
}

}  // namespace
}  // namespace afk
