#include "rate/decimal_to_double.h"

#include <cstdint>

#include "rate/binary_rounding.h"

namespace afk::detail {
namespace {

// Exact decimal to binary64 is a division of two big integers, digits * 10^e
// over 1 or 1 over 10^-e, carried out just far enough for a 64-bit quotient.

// Every midpoint between neighbouring binary64 values has at most 767
// significant decimal digits. Keeping more than that, and standing in for any
// non-zero digits beyond by one further '1', never moves a number across a
// midpoint, so longer texts round as if read in full.
constexpr int kKeptDigits = 800;

// Values of 10^309 and up overflow; values below 10^-324 lie under half the
// smallest subnormal (2^-1075, about 2.5e-324).
constexpr std::int64_t kInfinityFromDecade = 309;
constexpr std::int64_t kZeroBelowDecade = -324;

// No text can hold this many digits, so an exponent that reaches it is as good
// as infinite, and the sum with the digit count below cannot overflow.
constexpr std::int64_t kExponentCap = 100000000000000000;  // 1e17

// Big enough for 10^1124 shifted left by 64 bits, the largest operand that
// survives the range checks above (1124 = 324 + kKeptDigits digits + 1 - 1).
struct BigNat {
  static constexpr int kLimbs = 128;
  std::uint32_t limb[kLimbs];
  int size = 0;  // limbs in use, the top one non-zero
};

void MulAdd(BigNat& n, std::uint32_t factor, std::uint32_t addend) {
  std::uint64_t carry = addend;
  for (int i = 0; i < n.size; ++i) {
    const std::uint64_t t = std::uint64_t{n.limb[i]} * factor + carry;
    n.limb[i] = static_cast<std::uint32_t>(t);
    carry = t >> 32;
  }
  if (carry && n.size < BigNat::kLimbs) n.limb[n.size++] = static_cast<std::uint32_t>(carry);
}

constexpr std::uint32_t kPow10[10] = {1,      10,      100,      1000,      10000,
                                      100000, 1000000, 10000000, 100000000, 1000000000};

void MulPow10(BigNat& n, std::int64_t exponent) {
  for (; exponent >= 9; exponent -= 9) MulAdd(n, kPow10[9], 0);
  MulAdd(n, kPow10[exponent], 0);
}

std::int64_t BitLength(const BigNat& n) {
  return n.size == 0 ? 0 : 32 * std::int64_t{n.size - 1} + detail::BitLength(n.limb[n.size - 1]);
}

void ShiftLeft(BigNat& n, std::int64_t bits) {
  if (n.size == 0 || bits == 0) return;
  const int words = static_cast<int>(bits / 32);
  const int rest = static_cast<int>(bits % 32);
  int size = n.size + words + 1;
  if (size > BigNat::kLimbs) size = BigNat::kLimbs;  // unreachable by the range checks
  for (int i = size - 1; i >= 0; --i) {
    const int from = i - words;
    std::uint32_t high = from >= 0 && from < n.size ? n.limb[from] : 0;
    std::uint32_t low = from >= 1 && from - 1 < n.size ? n.limb[from - 1] : 0;
    n.limb[i] = rest ? (high << rest) | (low >> (32 - rest)) : high;
  }
  n.size = size;
  while (n.size > 0 && n.limb[n.size - 1] == 0) --n.size;
}

int Compare(const BigNat& a, const BigNat& b) {
  if (a.size != b.size) return a.size < b.size ? -1 : 1;
  for (int i = a.size - 1; i >= 0; --i) {
    if (a.limb[i] != b.limb[i]) return a.limb[i] < b.limb[i] ? -1 : 1;
  }
  return 0;
}

void Subtract(BigNat& a, const BigNat& b) {  // a >= b
  std::uint32_t borrow = 0;
  for (int i = 0; i < a.size; ++i) {
    const std::uint64_t sub = std::uint64_t{i < b.size ? b.limb[i] : 0u} + borrow;
    borrow = a.limb[i] < sub;
    a.limb[i] = static_cast<std::uint32_t>(a.limb[i] - sub);
  }
  while (a.size > 0 && a.limb[a.size - 1] == 0) --a.size;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// digits * 10^decade, digits a non-zero integer of `count` decimal digits.
std::uint64_t ScaledMagnitude(BigNat& digits, int count, std::int64_t decade) {
  const std::int64_t leading = decade + count - 1;  // value in [10^leading, 10^(leading+1))
  if (leading >= kInfinityFromDecade) return kInfinity64;
  if (leading < kZeroBelowDecade) return 0;

  BigNat& num = digits;
  BigNat den;
  den.limb[0] = 1;
  den.size = 1;
  if (decade >= 0) {
    MulPow10(num, decade);
  } else {
    MulPow10(den, -decade);
  }
  // Scale so that num / den lies in (2^62, 2^64): the quotient then has 63 or
  // 64 bits, enough for binary64 with a guard bit, and the remainder tells
  // whether anything lies below.
  const std::int64_t shift = 63 - (BitLength(num) - BitLength(den));
  if (shift > 0) {
    ShiftLeft(num, shift);
  } else {
    ShiftLeft(den, -shift);
  }
  ShiftLeft(den, 63);
  std::uint64_t quotient = 0;
  for (int bit = 63; bit >= 0; --bit) {
    if (Compare(num, den) >= 0) {
      Subtract(num, den);
      quotient |= std::uint64_t{1} << bit;
    }
    if (bit > 0) ShiftLeft(num, 1);
  }
  return RoundMagnitude(quotient, num.size != 0, -shift, kBinary64);
}

}  // namespace

DecimalPrefix ReadDecimalPrefix(std::string_view text) {
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }

  BigNat digits;
  std::uint32_t chunk = 0;  // digits not yet in `digits`, at most 9 of them
  int chunkLength = 0;
  int kept = 0;             // significant digits kept
  bool droppedNonZero = false;
  std::int64_t decade = 0;  // value = digits * 10^(decade + exponent)
  bool anyDigit = false;
  bool afterPoint = false;
  auto keep = [&](int digit) {
    chunk = chunk * 10 + static_cast<std::uint32_t>(digit);
    if (++chunkLength == 9) {
      MulAdd(digits, kPow10[9], chunk);
      chunk = 0;
      chunkLength = 0;
    }
    ++kept;
  };

  for (; i < n; ++i) {
    const char c = text[i];
    if (c == '.' && !afterPoint) {
      afterPoint = true;
      continue;
    }
    if (!IsDigit(c)) break;
    anyDigit = true;
    const int digit = c - '0';
    if (kept == 0 && digit == 0) {
      if (afterPoint) --decade;
    } else if (kept < kKeptDigits) {
      keep(digit);
      if (afterPoint) --decade;
    } else {
      droppedNonZero |= digit != 0;
      if (!afterPoint) ++decade;
    }
  }
  if (!anyDigit) return {0.0, 0};

  std::size_t length = i;
  std::int64_t exponent = 0;
  if (i < n && (text[i] == 'e' || text[i] == 'E' || text[i] == 'd' || text[i] == 'D')) {
    std::size_t j = i + 1;
    bool exponentNegative = false;
    if (j < n && (text[j] == '+' || text[j] == '-')) {
      exponentNegative = text[j] == '-';
      ++j;
    }
    if (j < n && IsDigit(text[j])) {
      for (; j < n && IsDigit(text[j]); ++j) {
        if (exponent < kExponentCap) exponent = exponent * 10 + (text[j] - '0');
      }
      if (exponentNegative) exponent = -exponent;
      length = j;
    }
  }

  std::uint64_t magnitude = 0;
  if (kept > 0) {
    if (droppedNonZero) {
      keep(1);
      --decade;
    }
    MulAdd(digits, kPow10[chunkLength], chunk);
    magnitude = ScaledMagnitude(digits, kept, decade + exponent);
  }
  return {DoubleFromBits((negative ? kSignBit64 : 0) | magnitude), length};
}

}  // namespace afk::detail
