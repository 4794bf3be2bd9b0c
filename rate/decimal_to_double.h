// Reading a rate box's number: the longest decimal at the start of a text,
// correctly rounded to binary64 whatever its length. Written here instead of
// taken from the C library, whose conversion alone would make the 32-bit
// executable several times larger.
#pragma once

#include <cstddef>
#include <string_view>

namespace afk::detail {

struct DecimalPrefix {
  double value;        // to nearest, ties to even; +0 when there is no number
  std::size_t length;  // bytes that form the number, 0 when there is none
};

// Accepted form: white space (09-0D, 20), an optional sign, digits with at
// most one '.', at least one digit, then optionally e/E/d/D, an optional sign
// and at least one digit (without those digits the letter is not read).
DecimalPrefix ReadDecimalPrefix(std::string_view text);

}  // namespace afk::detail
