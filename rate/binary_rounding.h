// IEEE 754 rounding done on integers. The rate conversion must give the same
// period on every build; the compiler's own double arithmetic does not (SSE
// rounds a quotient once, x87 rounds to whatever precision control is set),
// and integer code does not care what rounding mode or precision the FPU is in.
#pragma once

#include <cstdint>
#include <cstring>

namespace afk::detail {

struct BinaryFormat {
  int significandBits;  // hidden bit included: 53 for binary64, 24 for binary32
  int exponentBits;     // 11 for binary64, 8 for binary32
};
inline constexpr BinaryFormat kBinary64{53, 11};
inline constexpr BinaryFormat kBinary32{24, 8};

inline constexpr std::uint64_t kSignBit64 = std::uint64_t{1} << 63;
inline constexpr std::uint64_t kFraction64 = (std::uint64_t{1} << 52) - 1;
inline constexpr std::uint64_t kHiddenBit64 = std::uint64_t{1} << 52;
inline constexpr std::uint64_t kInfinity64 = std::uint64_t{0x7FF} << 52;

inline std::uint64_t BitsOf(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

inline double DoubleFromBits(std::uint64_t bits) {
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

inline int BitLength(std::uint64_t value) {
  int length = 0;
  for (int step = 32; step > 0; step /= 2) {
    if (value >> step) {
      value >>= step;
      length += step;
    }
  }
  return length + (value != 0);
}

// A finite non-zero binary64 magnitude (sign bit clear) as significand *
// 2^exponent; subnormals keep their short significand.
inline void Unpack64(std::uint64_t magnitude, std::uint64_t& significand,
                     std::int64_t& exponent) {
  const std::int64_t biased = static_cast<std::int64_t>(magnitude >> 52);
  significand = (magnitude & kFraction64) | (biased ? kHiddenBit64 : 0);
  exponent = (biased ? biased : 1) - 1075;
}

// Rounds significand * 2^exponent to nearest, ties to even, in `format`:
// subnormals are kept, too large a value becomes infinity, less than half the
// smallest subnormal becomes zero. `inexact` says that the true value lies a
// little (less than 2^exponent) above the one given; it may only be set when
// significand has more bits than the format, so that the guard bit is real.
// Returns the bit pattern of the magnitude, sign bit clear.
inline std::uint64_t RoundMagnitude(std::uint64_t significand, bool inexact,
                                    std::int64_t exponent, BinaryFormat format) {
  if (significand == 0) return 0;
  const int p = format.significandBits;
  const std::int64_t bias = (std::int64_t{1} << (format.exponentBits - 1)) - 1;
  const std::uint64_t infinity = static_cast<std::uint64_t>(2 * bias + 1) << (p - 1);

  const std::int64_t top = exponent + BitLength(significand) - 1;
  if (top > bias) return infinity;
  const std::int64_t minNormal = 1 - bias;
  const std::int64_t lsb = (top > minNormal ? top : minNormal) - (p - 1);
  const std::int64_t shift = lsb - exponent;

  std::uint64_t kept;
  if (shift <= 0) {
    kept = significand << -shift;  // fits: the value has at most p bits here
  } else {
    if (shift > 64) return 0;  // below half of the smallest subnormal
    kept = 0;
    std::uint64_t rest = significand;
    if (shift < 64) {
      kept = significand >> shift;
      rest = significand & ((std::uint64_t{1} << shift) - 1);
    }
    const std::uint64_t half = std::uint64_t{1} << (shift - 1);
    if (rest > half || (rest == half && (inexact || (kept & 1)))) ++kept;
  }

  std::int64_t biased = lsb + (p - 1) + bias;
  if (kept >> p) {  // rounding carried into the next binade
    kept >>= 1;
    ++biased;
  }
  if (!(kept >> (p - 1))) biased = 0;  // still subnormal
  if (biased >= 2 * bias + 1) return infinity;
  return (static_cast<std::uint64_t>(biased) << (p - 1)) |
         (kept & ((std::uint64_t{1} << (p - 1)) - 1));
}

}  // namespace afk::detail
