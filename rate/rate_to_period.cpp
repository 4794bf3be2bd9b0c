#include "rate/rate_to_period.h"

#include <cstring>
#include <memory>

#include "rate/binary_rounding.h"
#include "rate/decimal_to_double.h"

// Every step works on the bits of its values with integer arithmetic. The
// periods are those of an x87 unit in its reset state (64-bit significand,
// round to nearest), and no compiler setting, SSE or x87 precision control or
// rounding mode left by other code may change them.

namespace afk {
namespace {

using detail::kFraction64;
using detail::kHiddenBit64;
using detail::kInfinity64;
using detail::kSignBit64;

constexpr std::uint64_t kQuietBit64 = std::uint64_t{1} << 51;
// What an x87 unit gives for an invalid operation such as inf / inf.
constexpr std::uint64_t kRealIndefinite = 0xFFF8000000000000u;

// a / b for finite non-zero magnitudes, as the x87 forms it: rounded to a
// 64-bit significand with an exponent range wide enough for any binary64
// operands, then rounded again to binary64 when it leaves the register.
std::uint64_t DivideThroughExtended(std::uint64_t a, std::uint64_t b) {
  std::uint64_t dividend, divisor;
  std::int64_t exponentA, exponentB;
  detail::Unpack64(a, dividend, exponentA);
  detail::Unpack64(b, divisor, exponentB);
  while (!(dividend & kHiddenBit64)) {
    dividend <<= 1;
    --exponentA;
  }
  while (!(divisor & kHiddenBit64)) {
    divisor <<= 1;
    --exponentB;
  }
  if (dividend < divisor) {  // keep the quotient in [1, 2)
    dividend <<= 1;
    --exponentA;
  }
  // Long division, one quotient bit a step; the remainder stays below the
  // divisor (< 2^53), so doubling it never overflows.
  std::uint64_t quotient = 1;
  std::uint64_t remainder = dividend - divisor;
  for (int bit = 0; bit < 63; ++bit) {
    remainder <<= 1;
    quotient <<= 1;
    if (remainder >= divisor) {
      remainder -= divisor;
      quotient |= 1;
    }
  }
  remainder <<= 1;
  const bool guard = remainder >= divisor;
  if (guard) remainder -= divisor;
  std::int64_t exponent = exponentA - exponentB - 63;
  if (guard && (remainder != 0 || (quotient & 1))) {
    if (++quotient == 0) {  // cppcheck-suppress knownConditionTrueFalse ; a quotient of all ones carries out
      quotient = std::uint64_t{1} << 63;
      ++exponent;
    }
  }
  return detail::RoundMagnitude(quotient, false, exponent, detail::kBinary64);
}

std::uint64_t TruncateMagnitude(std::uint64_t magnitude) {
  const std::int64_t exponent = static_cast<std::int64_t>(magnitude >> 52) - 1023;
  if (exponent < 0) return 0;
  if (exponent >= 52) return magnitude;  // integral already, or inf or NaN
  return magnitude & ~((std::uint64_t{1} << (52 - exponent)) - 1);
}

Rate NarrowToRate(double value) {
  const std::uint64_t bits = detail::BitsOf(value);
  const std::uint64_t magnitude = bits & ~kSignBit64;
  std::uint32_t narrowed = 0x7F800000u;  // infinity, and what a parsed number can't be: NaN
  if (magnitude < kInfinity64) {
    std::uint64_t significand;
    std::int64_t exponent;
    detail::Unpack64(magnitude, significand, exponent);
    narrowed = static_cast<std::uint32_t>(
        detail::RoundMagnitude(significand, false, exponent, detail::kBinary32));
  }
  narrowed |= static_cast<std::uint32_t>(bits >> 32) & 0x80000000u;
  Rate rate;
  std::memcpy(&rate, &narrowed, sizeof rate);
  return rate;
}

}  // namespace

std::size_t FoldFullWidthInto(std::string_view text, char* out) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      out[n++] = static_cast<char>(lead);
      continue;
    }
    if (i + 1 == text.size()) break;  // half a character: dropped
    const unsigned char trail = static_cast<unsigned char>(text[++i]);
    if (lead == 0xA1 && trail == 0xA1) {
      out[n++] = ' ';
    } else if (lead == 0xA1 && trail == 0xAB) {
      out[n++] = '~';
    } else if (lead == 0xA1 && (trail == 0xEE || trail == 0xEF)) {
      out[n++] = '*';
    } else if (lead == 0xA3 && trail >= 0xA1 && trail <= 0xFE) {
      out[n++] = static_cast<char>(trail & 0x7F);
    } else {
      out[n++] = static_cast<char>(lead);
      out[n++] = static_cast<char>(trail);
    }
  }
  return n;
}

Rate ParseRate(std::string_view folded) {
  return NarrowToRate(detail::ReadDecimalPrefix(folded).value);
}

std::optional<double> WholeDivide(double dividend, double divisor) {
  const std::uint64_t a = detail::BitsOf(dividend);
  const std::uint64_t b = detail::BitsOf(divisor);
  const std::uint64_t magnitudeA = a & ~kSignBit64;
  const std::uint64_t magnitudeB = b & ~kSignBit64;
  if (magnitudeB == 0 || magnitudeB > kInfinity64) return std::nullopt;

  const std::uint64_t sign = (a ^ b) & kSignBit64;
  std::uint64_t whole;
  if (magnitudeA > kInfinity64) {
    whole = a | kQuietBit64;
  } else if (magnitudeA == kInfinity64) {
    whole = magnitudeB == kInfinity64 ? kRealIndefinite : sign | kInfinity64;
  } else if (magnitudeA == 0 || magnitudeB == kInfinity64) {
    whole = sign;
  } else {
    whole = sign | TruncateMagnitude(DivideThroughExtended(magnitudeA, magnitudeB));
  }
  return detail::DoubleFromBits(whole);
}

std::int64_t TruncateToInt64(double wholePart) {
  const std::uint64_t bits = detail::BitsOf(wholePart);
  const std::int64_t exponent = static_cast<std::int64_t>((bits & ~kSignBit64) >> 52) - 1023;
  if (exponent >= 63) return INT64_MIN;  // |x| >= 2^63, infinities, NaNs
  if (exponent < 0) return 0;
  const std::uint64_t significand = (bits & kFraction64) | kHiddenBit64;
  const std::uint64_t magnitude =
      exponent >= 52 ? significand << (exponent - 52) : significand >> (52 - exponent);
  const std::int64_t value = static_cast<std::int64_t>(magnitude);  // below 2^63
  return (bits & kSignBit64) ? -value : value;
}

std::optional<PeriodMs> RateToPeriod(std::string_view boxText) {
  // Folding never lengthens the text, so a buffer of its size holds it.
  const std::unique_ptr<char[]> folded(new char[boxText.size() + 1]);
  const Rate rate = ParseRate(std::string_view(folded.get(), FoldFullWidthInto(boxText, folded.get())));
  const std::optional<double> whole = WholeDivide(1000.0, rate);
  if (!whole) return std::nullopt;
  // Only the low 32 bits reach the timer, read as two's complement.
  const std::int64_t low = static_cast<std::int64_t>(
      static_cast<std::uint64_t>(TruncateToInt64(*whole)) & 0xFFFFFFFFu);
  return static_cast<PeriodMs>(low >= 0x80000000 ? low - 0x100000000 : low);
}

}  // namespace afk
