// Turns the text of a rate box (presses per second) into a timer period in
// milliseconds: 1000 divided by the rate with the fraction dropped, with
// every width and rounding step fixed. Needs no window system.
#pragma once

#include <cstdint>
#include <cstddef>
#include <optional>
#include <string_view>

namespace afk {

using Rate = float;             // presses per second, as typed
using PeriodMs = std::int32_t;  // 0 or less means stopped

// Full-width digits, signs and letters (code page 936) to their ASCII forms,
// into `out`, which has room for text.size() bytes (folding never lengthens a
// text); returns the folded length. Allocates nothing.
std::size_t FoldFullWidthInto(std::string_view text, char* out);

// The longest number at the start of the folded text, rounded to binary64
// and then to binary32; zero when the text does not begin with a number.
Rate ParseRate(std::string_view folded);

// dividend / divisor with a 64-bit significand, rounded to binary64 and
// truncated toward zero: what an x87 unit in its reset state computes, on
// every build. Empty for a zero or not-a-number divisor.
std::optional<double> WholeDivide(double dividend, double divisor);

// Toward zero; out of range (|x| >= 2^63, NaN) gives the integer-indefinite
// value -2^63. Neither reads nor changes the floating-point environment.
std::int64_t TruncateToInt64(double wholePart);

// The whole conversion. Empty when the rate is zero (an empty box, "0",
// a text that does not begin with a number, a value too small for binary32).
std::optional<PeriodMs> RateToPeriod(std::string_view boxText);

}  // namespace afk
