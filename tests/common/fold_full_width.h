// The folding of full-width forms as a string, for the rate tests; the tool
// folds into a buffer of its own (FoldFullWidthInto).
#pragma once

#include <string>
#include <string_view>

#include "rate/rate_to_period.h"

namespace afk::test {

inline std::string FoldFullWidth(std::string_view text) {
  std::string folded(text.size(), '\0');
  folded.resize(FoldFullWidthInto(text, folded.data()));
  return folded;
}

}  // namespace afk::test
