// A second, independent model of the period chain, for native tests only
// (it needs unsigned __int128): the quotient is taken in one 128-bit integer
// division, far past the bits that matter, and then rounded to 64 and then to
// 53 significant bits by plain integer rounding. It shares no code with the
// conversion it checks, which divides bit by bit and rounds through IEEE
// formats.
#pragma once

#include <cstdint>

namespace afk::test {

using U128 = unsigned __int128;

struct Scaled {  // sig * 2^exp
  U128 sig;
  int exp;
};

inline int BitLength128(U128 x) {
  const auto high = static_cast<std::uint64_t>(x >> 64);
  const auto low = static_cast<std::uint64_t>(x);
  if (high != 0) return 128 - __builtin_clzll(high);
  return low != 0 ? 64 - __builtin_clzll(low) : 0;
}

// Rounds to `bits` significant bits, ties to even. `below` means the true
// value is a little above `v`, by less than one unit of its last bit.
inline Scaled RoundToBits(Scaled v, bool below, int bits) {
  const int excess = BitLength128(v.sig) - bits;
  if (excess <= 0) return v;  // callers keep `below` false here
  const U128 rest = v.sig & ((U128{1} << excess) - 1);
  const U128 half = U128{1} << (excess - 1);
  U128 kept = v.sig >> excess;
  if (rest > half || (rest == half && (below || (kept & 1)))) ++kept;
  return {kept, v.exp + excess};  // kept may be 2^bits: still exact
}

// (a * 2^ea) / (b * 2^eb) for positive a, b below 2^53, through a 64-bit
// significand and then binary64. The caller sees to it that the result is a
// normal binary64 number.
inline Scaled ExtendedThenDouble(std::uint64_t a, int ea, std::uint64_t b, int eb) {
  const int shift = 127 - BitLength128(a);  // a << shift fills 127 or 128 bits
  const U128 numerator = U128{a} << shift;
  const U128 quotient = numerator / b;  // at least 2^73: far more than 66 bits
  const bool below = numerator % b != 0;
  const Scaled extended = RoundToBits({quotient, ea - shift - eb}, below, 64);
  return RoundToBits(extended, false, 53);
}

// The whole part of v toward zero, or nothing when it reaches 2^63.
inline bool WholePart(Scaled v, std::uint64_t& whole) {
  if (v.exp >= 0) {
    if (BitLength128(v.sig) + v.exp > 63) return false;
    whole = static_cast<std::uint64_t>(v.sig << v.exp);
  } else {
    whole = -v.exp >= 128 ? 0 : static_cast<std::uint64_t>(v.sig >> -v.exp);
  }
  return true;
}

struct ReferencePeriod {
  bool zeroRate;
  std::int64_t whole;  // after the conversion to a 64-bit integer
  std::int32_t period;
};

// For every binary32 bit pattern that is not a NaN.
inline ReferencePeriod PeriodForRateBits(std::uint32_t bits) {
  const bool negative = bits >> 31;
  const int biased = (bits >> 23) & 0xFF;
  const std::uint32_t fraction = bits & 0x7FFFFF;
  if (biased == 0 && fraction == 0) return {true, 0, 0};
  std::int64_t whole = 0;  // 1000 / infinity
  if (biased != 0xFF) {
    const std::uint64_t m = biased ? fraction | 0x800000u : fraction;
    const int e = biased ? biased - 150 : -149;
    std::uint64_t magnitude;
    if (!WholePart(ExtendedThenDouble(1000, 0, m, e), magnitude)) {
      whole = INT64_MIN;
    } else {
      whole = negative ? -static_cast<std::int64_t>(magnitude)
                       : static_cast<std::int64_t>(magnitude);
    }
  }
  // Low 32 bits as two's complement, by arithmetic rather than a cast.
  std::int64_t low = static_cast<std::int64_t>(static_cast<std::uint64_t>(whole) % 4294967296u);
  if (low >= 2147483648) low -= 4294967296;
  return {false, whole, static_cast<std::int32_t>(low)};
}

}  // namespace afk::test
