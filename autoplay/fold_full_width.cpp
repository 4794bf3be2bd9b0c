// The string form of the folding, for callers that want one. The tool itself
// folds into a buffer of its own (FoldFullWidthInto) and links none of this.
#include "autoplay/rate_to_period.h"

namespace afk {

std::string FoldFullWidth(std::string_view text) {
  std::string folded(text.size(), '\0');
  folded.resize(FoldFullWidthInto(text, folded.data()));
  return folded;
}

}  // namespace afk
