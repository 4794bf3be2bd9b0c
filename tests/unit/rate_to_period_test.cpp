#include "rate/rate_to_period.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "rate/decimal_to_double.h"
#include "tests/common/float_bits.h"
#include "tests/common/fold_full_width.h"
#include "tests/common/rate_examples.h"
#include "tests/common/rate_reference.h"

namespace afk {
namespace {

using detail::ReadDecimalPrefix;

using test::Bits;
using test::DoubleFromBits;
using test::FloatFromBits;
using test::FoldFullWidth;

std::string Printable(std::string_view text) {
  std::string out;
  for (unsigned char c : text.substr(0, 80)) {
    char buf[8];
    std::snprintf(buf, sizeof buf, c >= 0x20 && c < 0x7F ? "%c" : "\\x%02X", c);
    out += buf;
  }
  if (text.size() > 80) out += "... (" + std::to_string(text.size()) + " bytes)";
  return out;
}

// The glibc conversion is correctly rounded for any number of digits; it
// serves as the oracle for texts in the syntax both accept.
double LibcValue(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

// sig * 2^exp2 written out exactly, as "<digits>e<exponent>".
std::string ExactDecimal(std::uint64_t sig, int exp2) {
  std::vector<std::uint32_t> limbs;  // base 10^9, least significant first
  for (; sig != 0; sig /= 1000000000) limbs.push_back(static_cast<std::uint32_t>(sig % 1000000000));
  auto multiply = [&](std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (auto& limb : limbs) {
      const std::uint64_t t = std::uint64_t{limb} * factor + carry;
      limb = static_cast<std::uint32_t>(t % 1000000000);
      carry = t / 1000000000;
    }
    for (; carry != 0; carry /= 1000000000) limbs.push_back(static_cast<std::uint32_t>(carry % 1000000000));
  };
  int exp10 = 0;
  if (exp2 < 0) {  // sig / 2^k = sig * 5^k / 10^k
    exp10 = exp2;
    for (int k = -exp2; k > 0; k -= 13) multiply(k >= 13 ? 1220703125u : static_cast<std::uint32_t>(std::pow(5, k)));
  } else {
    for (int k = exp2; k > 0; k -= 30) multiply(k >= 30 ? 1u << 30 : 1u << k);
  }
  std::string digits = std::to_string(limbs.back());
  for (std::size_t i = limbs.size() - 1; i-- > 0;) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%09u", limbs[i]);
    digits += buf;
  }
  return digits + "e" + std::to_string(exp10);
}

// The same number moved up or down by far less than any binary64 spacing:
// a 1 appended after `zeros` zeros, or the last digit lowered and followed by
// that many nines.
std::string Nudged(const std::string& exact, bool up, int zeros) {
  const std::size_t e = exact.find('e');
  std::string digits = exact.substr(0, e);
  long exp10 = std::stol(exact.substr(e + 1));
  if (up) {
    digits += std::string(zeros, '0') + "1";
  } else {
    std::size_t i = digits.size();
    while (digits[--i] == '0') digits[i] = '9';
    --digits[i];
    digits += std::string(zeros, '9');
  }
  return digits + "e" + std::to_string(exp10 - zeros - (up ? 1 : 0));
}

// The midpoint between a finite binary value sig * 2^exp and the next one up.
struct Midpoint {
  std::uint64_t sig;
  int exp;
};
Midpoint MidpointAbove(double d) {
  const std::uint64_t b = Bits(d);
  const int biased = static_cast<int>(b >> 52);
  const std::uint64_t sig = (b & ((std::uint64_t{1} << 52) - 1)) | (biased ? std::uint64_t{1} << 52 : 0);
  return {2 * sig + 1, (biased ? biased : 1) - 1075 - 1};
}
Midpoint MidpointAbove(float f) {
  const std::uint32_t b = Bits(f);
  const int biased = static_cast<int>(b >> 23);
  const std::uint64_t sig = (b & 0x7FFFFF) | (biased ? 0x800000u : 0u);
  return {2 * sig + 1, (biased ? biased : 1) - 150 - 1};
}

// ---------------------------------------------------------------------------
// The worked examples, whole.

TEST(RateToPeriod, WorkedExamples) {
  for (const test::RateExample& example : test::kRateExamples) {
    SCOPED_TRACE(Printable(example.text));
    const std::optional<PeriodMs> period = RateToPeriod(example.text);
    EXPECT_EQ(period.has_value(), !example.zeroRate);
    if (period && !example.zeroRate) {
      EXPECT_EQ(*period, example.period);
    }
  }
}

TEST(RateToPeriod, BoundaryOfPositivePeriods) {
  // 1000 / 2^31 is a binary32 value; the text rounds to it and the whole part
  // is 2^31, which wraps.
  EXPECT_EQ(ParseRate("4.656613e-7"), std::ldexp(1000.0f, -31));
  EXPECT_EQ(RateToPeriod("4.656613e-7"), std::optional<PeriodMs>(INT32_MIN));

  // The next binary32 up gives the largest positive period of all.
  const float next = std::nextafter(std::ldexp(1000.0f, -31), 1.0f);
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", next);
  ASSERT_EQ(ParseRate(text), next) << text;
  EXPECT_EQ(RateToPeriod(text), std::optional<PeriodMs>(2147483516));
  for (std::uint32_t bits = Bits(next); bits < Bits(next) + 1000000; ++bits) {
    const std::optional<double> whole = WholeDivide(1000.0, FloatFromBits(bits));
    ASSERT_TRUE(whole);
    ASSERT_LE(TruncateToInt64(*whole), 2147483516) << bits;
  }
}

// Texts beyond the worked examples, through the whole conversion.
TEST(RateToPeriod, FullWidthFormsAndLoneBytes) {
  struct Case {
    std::string text;
    std::optional<PeriodMs> period;
  } const cases[] = {
      {"\xA3\xAE\xA3\xB5", 2000},                          // ．５
      {"\xA3\xB2\xA3\xE5\xA3\xB2", 5},                     // ２ｅ２
      {"\xA3\xB1\xA3\xC4\xA3\xAD\xA3\xB1", 9999},          // １Ｄ－１: 0.1
      {"\xA3\xAB\xA3\xB4", 250},                           // ＋４
      {"\xA1\xA1\xA1\xA1\xA3\xAD\xA3\xB4", -250},          // two ideographic spaces, －４
      {"4\xB4", 250},                                      // lone lead byte at the end
      {"\xB4", std::nullopt},
      {"\xB4\xCE" "5", std::nullopt},                      // a character before the digits
      {"\xA3" "5", std::nullopt},                          // the 5 is the lead byte's partner
      {"\xA1\xA2" "5", std::nullopt},                      // 、 is not folded
      {"4\xA1\xA1" "5", 250},                              // ideographic space ends the number
      {std::string("\0" "5", 2), std::nullopt},
      {std::string("5\0" "5", 3), 200},
      {" \t\r\n\v\f8", 125},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Printable(c.text));
    EXPECT_EQ(RateToPeriod(c.text), c.period);
  }
}

// ---------------------------------------------------------------------------
// Folding.

TEST(FoldFullWidth, Table) {
  struct Case {
    std::string text;
    std::string folded;
  } const cases[] = {
      {"", ""},
      {"abc 1.5", "abc 1.5"},
      {"\xA1\xA1", " "},
      {"\xA1\xAB", "~"},
      {"\xA1\xEE\xA1\xEF", "**"},
      {"\xA1\xA2\xA1\xAC\xA1\xED\xA1\xF0", "\xA1\xA2\xA1\xAC\xA1\xED\xA1\xF0"},  // neighbours stay
      {"\xA3\xA1\xA3\xFE", "!~"},
      {"\xA3\xA0\xA3\xFF", "\xA3\xA0\xA3\xFF"},  // just outside the full-width forms
      {"\xA2\xB1\xA4\xB1", "\xA2\xB1\xA4\xB1"},  // other lead bytes
      {"\xA3\xB0\xA3\xB9\xA3\xAE\xA3\xAB\xA3\xAD", "09.+-"},
      {"\xA3\xC5\xA3\xE5\xA3\xC4\xA3\xE4", "EeDd"},
      {"\xB4\xCE", "\xB4\xCE"},
      {"5\xB4", "5"},                            // lone lead byte at the end dropped
      {"\x80", ""},
      {"\xFF\xFF\xFF", "\xFF\xFF"},
      {"\xA3" "1", "\xA3" "1"},                  // the lead byte takes an ASCII partner
      {"\xB4\xA3\xB1", "\xB4\xA3"},              // pairs start where characters start
      {"\xA3\xA3\xA3\xB1", "#1"},
      {std::string("\xA3\0", 2), std::string("\xA3\0", 2)},
      {std::string("\0\x7F", 2), std::string("\0\x7F", 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Printable(c.text));
    EXPECT_EQ(FoldFullWidth(c.text), c.folded);
  }
}

TEST(FoldFullWidth, EveryFullWidthFormFoldsToItsAsciiForm) {
  for (int ascii = 0x21; ascii <= 0x7E; ++ascii) {
    const char text[] = {'\xA3', static_cast<char>(ascii | 0x80), '\0'};
    EXPECT_EQ(FoldFullWidth(text), std::string(1, static_cast<char>(ascii))) << ascii;
  }
}

TEST(FoldFullWidth, NeverLengthensAndIsStableOnRandomBytes) {
  std::mt19937 random(7);
  for (int round = 0; round < 20000; ++round) {
    std::string text(random() % 24, '\0');
    for (char& c : text) {
      // Mostly lead bytes of the folded rows, so that the table is reached.
      const std::uint32_t r = random();
      c = static_cast<char>(r % 4 == 0 ? 0xA1 : r % 4 == 1 ? 0xA3 : r >> 8);
    }
    const std::string folded = FoldFullWidth(text);
    ASSERT_LE(folded.size(), text.size()) << Printable(text);
    ASSERT_EQ(FoldFullWidth(folded), folded) << Printable(text);
  }
}

// ---------------------------------------------------------------------------
// Number syntax.

TEST(ParseRate, Syntax) {
  struct Case {
    std::string text;
    std::size_t length;  // bytes read as the number
    double value;
  } const cases[] = {
      {"", 0, 0},
      {"5", 1, 5},
      {"\t\n\v\f\r 5", 7, 5},
      {"\x1F" "5", 0, 0},
      {"\xA0" "5", 0, 0},
      {"+5", 2, 5},
      {"-5", 2, -5},
      {"+-5", 0, 0},
      {"--5", 0, 0},
      {"- 5", 0, 0},
      {"+", 0, 0},
      {"5.", 2, 5},
      {".5", 2, 0.5},
      {"-.5", 3, -0.5},
      {".", 0, 0},
      {"-.", 0, 0},
      {"..5", 0, 0},
      {"5.5.5", 3, 5.5},
      {"1,5", 1, 1},
      {"1 5", 1, 1},
      {"0x10", 1, 0},
      {"inf", 0, 0},
      {"-infinity", 0, 0},
      {"nan", 0, 0},
      {"e5", 0, 0},
      {".e1", 0, 0},
      {"2e", 1, 2},
      {"2e+", 1, 2},
      {"2E-", 1, 2},
      {"2ex", 1, 2},
      {"2e 1", 1, 2},
      {"2e+-1", 1, 2},
      {"2e1", 3, 20},
      {"2E+1", 4, 20},
      {"2d1", 3, 20},
      {"2D-1", 4, 0.2},
      {"2d", 1, 2},
      {"2f1", 1, 2},
      {"2e1.5", 3, 20},
      {"2e1e1", 3, 20},
      {"1.e1", 4, 10},
      {"000123.4500", 11, 123.45},
      {"0.000", 5, 0},
      {std::string("5\0" "5", 3), 1, 5},
      {"2e0000000000000000000000000000000000000001", 42, 20},
      {"7e-0", 4, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Printable(c.text));
    const detail::DecimalPrefix read = ReadDecimalPrefix(c.text);
    EXPECT_EQ(read.length, c.length);
    EXPECT_EQ(Bits(read.value), Bits(c.value));
    EXPECT_EQ(Bits(ParseRate(c.text)), Bits(static_cast<float>(c.value)));
  }
}

TEST(ParseRate, ZerosKeepTheirSign) {
  for (const char* text : {"-0", "-0.0e5", "-.000", "-0e999999999999999999999", "-1e-400", "-1e-46"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Bits(ParseRate(text)), 0x80000000u);
    EXPECT_FALSE(RateToPeriod(text));
  }
  for (const char* text : {"0", "+0", "0e999999999999999999999", "1e-400", "7e-46"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Bits(ParseRate(text)), 0u);
  }
}

// Whatever follows a number, the reading matches the C library's, which
// accepts the same forms apart from 'd'.
TEST(ParseRate, LengthAgreesWithTheCLibraryOnSharedForms) {
  const char* pieces[] = {" ", "+", "-", "0", "1", "9", ".", "e", "E", "x", "5"};
  std::mt19937 random(11);
  for (int round = 0; round < 50000; ++round) {
    std::string text;
    for (int n = random() % 10; n > 0; --n) text += pieces[random() % 11];
    char* end = nullptr;
    const double libc = std::strtod(text.c_str(), &end);
    const detail::DecimalPrefix read = ReadDecimalPrefix(text);
    // The C library also reads hexadecimal; leave out the texts where it does.
    if (text.find('x') != std::string::npos && static_cast<std::size_t>(end - text.c_str()) > read.length) continue;
    ASSERT_EQ(read.length, static_cast<std::size_t>(end - text.c_str())) << text;
    ASSERT_EQ(Bits(read.value), Bits(libc)) << text;
  }
}

// ---------------------------------------------------------------------------
// Decimal to binary64, correctly rounded.

TEST(ReadDecimalPrefix, RandomDecimalsMatchTheCLibrary) {
  std::mt19937_64 random(3);
  for (int round = 0; round < 100000; ++round) {
    std::string text;
    const int digits = 1 + static_cast<int>(random() % (round % 10 == 0 ? 900 : 25));
    const int point = static_cast<int>(random() % (digits + 1));
    for (int i = 0; i < digits; ++i) {
      if (i == point) text += '.';
      text += static_cast<char>('0' + random() % 10);
    }
    text += "e" + std::to_string(static_cast<int>(random() % 760) - 380);
    ASSERT_EQ(Bits(ReadDecimalPrefix(text).value), Bits(LibcValue(text))) << text;
  }
}

// Exactly on, just above and just below the midpoint between two neighbouring
// binary64 values, with the nudge both inside and far beyond the digits that
// the conversion keeps.
TEST(ReadDecimalPrefix, MidpointsBetweenNeighbours) {
  std::vector<double> lows = {DBL_MAX, DBL_MIN, std::nextafter(DBL_MIN, 0.0), DBL_TRUE_MIN, 0.0, 1.0,
                              1000.0, 9007199254740992.0, 0.1};
  std::mt19937_64 random(5);
  for (int i = 0; i < 600; ++i) lows.push_back(DoubleFromBits(random() % 0x7FEFFFFFFFFFFFFFu));
  for (double low : lows) {
    const Midpoint m = MidpointAbove(low);
    const std::string exact = ExactDecimal(m.sig, m.exp);
    for (const std::string& text :
         {exact, Nudged(exact, true, 3), Nudged(exact, false, 3), Nudged(exact, true, 1000),
          Nudged(exact, false, 1000)}) {
      ASSERT_EQ(Bits(ReadDecimalPrefix(text).value), Bits(LibcValue(text))) << Printable(text);
    }
  }
}

TEST(ReadDecimalPrefix, LongMantissasAndExponents) {
  const std::string zeros(5000, '0');
  const std::string ones(100000, '1');
  const std::string texts[] = {
      "1" + zeros + "e-5000",
      "0." + zeros + "1e5001",
      "-0." + zeros + "25e+5001",
      "1" + zeros,
      "0." + zeros + "1",
      ones,
      ones + "e-99800",
      "." + ones + "e-200",
      "1e" + zeros + "1",
      "1e-" + zeros + "308",
      "1e+" + std::string(3000, '9'),
      "1e-" + std::string(3000, '9'),
      "0e+" + std::string(3000, '9'),
      // Many digits move the exponent a long way: these are moderate values.
      "1" + std::string(200000, '0') + "e-200000",
      "0." + std::string(200000, '0') + "7e200003",
      "9" + std::string(1000, '9') + "e-1000",
      "2.4703282292062327208828439643411068618252990130716238221279284125033775363510437593264991818081799618989828234772285886546332835517796989819938739800539093906315035659515570226392290858392449105184435931802849936536152500319370457678249219365623669863658480757001585769269903706311928279558551332927834338409351978015531246597263579574622766465272827220056374006485499977096599470454020828166226237857393450736339007967761930577506740176324673600968951340535537458516661134223766678604162159680461914467291840300530057530849048765391711386591646239524912623653881879636239373280423891018672348497668235089863388587925628302755995657524455507255189313690836254779186948667994968324049705821028513185451396213837722826145437693412532098591327667236328125e-324",
      "2.4703282292062327208828439643411068618252990130716238221279284125033775363510437593264991818081799618989828234772285886546332835517796989819938739800539093906315035659515570226392290858392449105184435931802849936536152500319370457678249219365623669863658480757001585769269903706311928279558551332927834338409351978015531246597263579574622766465272827220056374006485499977096599470454020828166226237857393450736339007967761930577506740176324673600968951340535537458516661134223766678604162159680461914467291840300530057530849048765391711386591646239524912623653881879636239373280423891018672348497668235089863388587925628302755995657524455507255189313690836254779186948667994968324049705821028513185451396213837722826145437693412532098591327667236328125" + std::string(2000, '0') + "1e-324",
  };
  for (const std::string& text : texts) {
    const detail::DecimalPrefix read = ReadDecimalPrefix(text);
    EXPECT_EQ(read.length, text.size()) << Printable(text);
    EXPECT_EQ(Bits(read.value), Bits(LibcValue(text))) << Printable(text);
  }
}

// ---------------------------------------------------------------------------
// binary64 and then binary32.

// Near the midpoint between two neighbouring binary32 values, the binary64
// rounding lands exactly on the midpoint and the binary32 rounding then goes
// to the even neighbour, where a direct rounding to binary32 would follow the
// side the text lies on.
TEST(ParseRate, RoundsThroughBinary64NearBinary32Midpoints) {
  std::vector<float> lows = {FLT_MAX, FLT_MIN, 1.0f, 0.1f, std::nextafter(1.0f, 2.0f),
                             std::numeric_limits<float>::denorm_min(), std::nextafter(FLT_MIN, 0.0f)};
  std::mt19937 random(9);
  for (int i = 0; i < 3000; ++i) lows.push_back(FloatFromBits(1 + random() % 0x7F7FFFFEu));
  for (float low : lows) {
    const float high = FloatFromBits(Bits(low) + 1);  // infinity above FLT_MAX
    const float even = Bits(low) % 2 == 0 ? low : high;
    const Midpoint m = MidpointAbove(low);
    const std::string exact = ExactDecimal(m.sig, m.exp);
    const std::string above = Nudged(exact, true, 20);
    const std::string below = Nudged(exact, false, 20);
    SCOPED_TRACE(exact);
    // The texts really lie where they are meant to: rounding them straight
    // to binary32 gives the neighbour on their side, which for one of the
    // two is not the even one.
    ASSERT_EQ(std::strtof(above.c_str(), nullptr), high);
    ASSERT_EQ(std::strtof(below.c_str(), nullptr), low);
    for (const std::string& text : {exact, above, below}) {
      EXPECT_EQ(Bits(ParseRate(text)), Bits(even));
      EXPECT_EQ(Bits(ParseRate("-" + text)), Bits(-even));
    }
  }
}

TEST(ParseRate, AgreesWithTheCLibraryThroughBinary64) {
  std::mt19937_64 random(13);
  for (int round = 0; round < 20000; ++round) {
    const int digits = 1 + static_cast<int>(random() % (round % 4 == 0 ? 1200 : 12));
    std::string text = random() % 2 ? "-0." : "0.";
    for (int i = 0; i < digits; ++i) text += static_cast<char>('0' + random() % 10);
    text += "e" + std::to_string(static_cast<int>(random() % 100) - 50);
    ASSERT_EQ(Bits(ParseRate(text)), Bits(static_cast<float>(LibcValue(text)))) << Printable(text);
  }
}

// ---------------------------------------------------------------------------
// Division and truncation.

TEST(WholeDivide, SpecialOperands) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(WholeDivide(1000.0, 0.0));
  EXPECT_FALSE(WholeDivide(1000.0, -0.0));
  EXPECT_FALSE(WholeDivide(1000.0, nan));
  EXPECT_FALSE(WholeDivide(1000.0, -nan));
  EXPECT_FALSE(WholeDivide(0.0, 0.0));
  EXPECT_FALSE(WholeDivide(nan, 0.0));
  struct Case {
    double dividend, divisor;
    std::uint64_t bits;
  } const cases[] = {
      {1000.0, inf, Bits(0.0)},
      {1000.0, -inf, Bits(-0.0)},
      {-1000.0, inf, Bits(-0.0)},
      {0.0, 5.0, Bits(0.0)},
      {-0.0, 5.0, Bits(-0.0)},
      {0.0, -5.0, Bits(-0.0)},
      {1.0, 3.0, Bits(0.0)},
      {-1.0, 3.0, Bits(-0.0)},
      {inf, 2.0, Bits(inf)},
      {inf, -2.0, Bits(-inf)},
      {inf, inf, 0xFFF8000000000000u},        // the x87 default NaN
      {nan, 2.0, Bits(nan)},
      {DoubleFromBits(0x7FF0000000000001u), 2.0, 0x7FF8000000000001u},  // quieted
      {1e308, 1e-308, Bits(inf)},
      {-1e308, 1e-308, Bits(-inf)},
      {1e-308, 1e308, Bits(0.0)},
      {7.0, 2.0, Bits(3.0)},
      {-7.0, 2.0, Bits(-3.0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.dividend) + " / " + std::to_string(c.divisor));
    const std::optional<double> whole = WholeDivide(c.dividend, c.divisor);
    ASSERT_TRUE(whole);
    EXPECT_EQ(Bits(*whole), c.bits);
  }
}

TEST(TruncateToInt64, Table) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double value;
    std::int64_t integer;
  } const cases[] = {
      {0.0, 0},
      {-0.0, 0},
      {0.75, 0},
      {-0.75, 0},
      {2.5, 2},
      {-2.5, -2},
      {4503599627370495.5, 4503599627370495},
      {-4503599627370495.5, -4503599627370495},
      {9223372036854774784.0, 9223372036854774784},  // 2^63 - 1024, the largest below 2^63
      {-9223372036854774784.0, -9223372036854774784},
      {9223372036854775808.0, INT64_MIN},
      {-9223372036854775808.0, INT64_MIN},
      {1e300, INT64_MIN},
      {-1e300, INT64_MIN},
      {inf, INT64_MIN},
      {-inf, INT64_MIN},
      {std::numeric_limits<double>::quiet_NaN(), INT64_MIN},
      {DBL_TRUE_MIN, 0},
      {4294967296.0, 4294967296},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(TruncateToInt64(c.value), c.integer);
  }
}

// The conversion neither depends on nor disturbs the rounding mode that the
// caller has set.
TEST(RateToPeriod, IgnoresAndKeepsTheRoundingMode) {
  for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO, FE_TONEAREST}) {
    ASSERT_EQ(std::fesetround(mode), 0);
    EXPECT_EQ(TruncateToInt64(-2.75), -2);
    EXPECT_EQ(TruncateToInt64(1e19), INT64_MIN);
    EXPECT_EQ(std::fegetround(), mode);
    for (const test::RateExample& example : test::kRateExamples) {
      const std::optional<PeriodMs> period = RateToPeriod(example.text);
      EXPECT_EQ(period, example.zeroRate ? std::nullopt : std::optional<PeriodMs>(example.period))
          << Printable(example.text) << " in mode " << mode;
    }
    EXPECT_EQ(std::fegetround(), mode);
  }
  std::fesetround(FE_TONEAREST);
}

// ---------------------------------------------------------------------------
// Against the independent model of the chain.

std::vector<std::uint32_t> SampleOfRates() {
  std::vector<std::uint32_t> sample;
  for (std::uint64_t bits = 0; bits <= 0xFFFFFFFFu; bits += 4099) sample.push_back(static_cast<std::uint32_t>(bits));
  auto around = [&](float centre, int radius) {
    for (int k = -radius; k <= radius; ++k) {
      const std::uint32_t bits = Bits(centre) + static_cast<std::uint32_t>(k);
      sample.push_back(bits);
      sample.push_back(bits ^ 0x80000000u);
    }
  };
  around(std::ldexp(1000.0f, -31), 4096);  // where periods start to wrap
  around(std::ldexp(1000.0f, -63), 4096);  // where whole parts leave the 64-bit range
  // Tiny rates: whole parts of 2^53 and more are spaced two or more apart, so
  // every case where the two roundings differ from one shows in the period.
  for (int e = -57; e <= -40; ++e) around(std::ldexp(1.0f + static_cast<float>(e + 58) / 19.0f, e), 8000);
  // Rates near 1000/n: quotients near whole numbers, where truncation is touchy.
  for (int n = 1; n <= 2000; ++n) around(1000.0f / static_cast<float>(n), 8);
  for (int n = 1; n <= 1000; ++n) around(static_cast<float>(n), 8);
  std::vector<std::uint32_t> numbers;
  for (std::uint32_t bits : sample) {
    if ((bits & 0x7FFFFFFFu) <= 0x7F800000u) numbers.push_back(bits);
  }
  return numbers;
}

TEST(WholeDivide, MatchesTheExactModelOverASampleOfRates) {
  const std::vector<std::uint32_t> sample = SampleOfRates();
  int roundingOnceDiffers = 0;
  for (std::uint32_t bits : sample) {
    const float rate = FloatFromBits(bits);
    const test::ReferencePeriod expected = test::PeriodForRateBits(bits);
    const std::optional<double> whole = WholeDivide(1000.0, rate);
    ASSERT_EQ(!whole, expected.zeroRate) << std::hex << bits;
    if (!whole) continue;
    const std::int64_t integer = TruncateToInt64(*whole);
    ASSERT_EQ(integer, expected.whole) << std::hex << bits;
#if FLT_EVAL_METHOD == 0
    roundingOnceDiffers += TruncateToInt64(std::trunc(1000.0 / static_cast<double>(rate))) != integer;
#endif
  }
#if FLT_EVAL_METHOD == 0
  // The sample reaches the rates where one rounding of the quotient would
  // give another period.
  EXPECT_GT(roundingOnceDiffers, 20) << roundingOnceDiffers;
#endif
}

TEST(RateToPeriod, MatchesTheExactModelThroughText) {
  std::mt19937 random(17);
  for (int round = 0; round < 20000; ++round) {
    std::uint32_t bits = random();
    if ((bits & 0x7FFFFFFFu) > 0x7F800000u) continue;
    const float rate = FloatFromBits(bits);
    char text[64];
    std::snprintf(text, sizeof text, "%.9g", rate);  // round-trips
    ASSERT_EQ(Bits(ParseRate(text)), bits) << text;
    const test::ReferencePeriod expected = test::PeriodForRateBits(bits);
    const std::optional<PeriodMs> period = RateToPeriod(text);
    ASSERT_EQ(!period, expected.zeroRate) << text;
    if (period) {
      ASSERT_EQ(*period, expected.period) << text;
    }
  }
}

// General operands with a normal quotient, against the same model.
TEST(WholeDivide, MatchesTheExactModelForOtherOperands) {
  std::mt19937_64 random(19);
  for (int round = 0; round < 300000; ++round) {
    const std::uint64_t a = (random() >> 11) | (std::uint64_t{1} << 52);
    const std::uint64_t b = (random() >> 11) | (std::uint64_t{1} << 52);
    const int ea = static_cast<int>(random() % 1000) - 552;
    const int eb = static_cast<int>(random() % 1000) - 552;
    const double dividend = std::ldexp(static_cast<double>(a), ea);
    const double divisor = std::ldexp(static_cast<double>(b), eb);
    test::Scaled q = test::ExtendedThenDouble(a, ea, b, eb);
    if (q.exp < 0) q.sig = -q.exp >= 128 ? 0 : q.sig >> -q.exp << -q.exp;  // toward zero
    const double expected = std::ldexp(static_cast<double>(q.sig), q.exp);
    const std::optional<double> whole = WholeDivide(dividend, divisor);
    ASSERT_TRUE(whole);
    ASSERT_EQ(Bits(*whole), Bits(expected)) << dividend << " / " << divisor;
    ASSERT_EQ(Bits(*WholeDivide(-dividend, divisor)), Bits(-expected));
  }
}

#if defined(__x86_64__) && LDBL_MANT_DIG == 64
// On x86-64 Linux the x87 unit runs with a 64-bit significand, so long double
// division followed by a store to double is the chain itself; this reaches
// the results that the model leaves out: subnormal, overflowing and special.
TEST(WholeDivide, MatchesThisMachinesX87Unit) {
  std::mt19937_64 random(23);
  const double specials[] = {0.0, -0.0, std::numeric_limits<double>::infinity(), DBL_TRUE_MIN, DBL_MAX, DBL_MIN,
                             std::numeric_limits<double>::quiet_NaN()};
  auto operand = [&]() {
    const std::uint64_t r = random();
    if (r % 16 == 0) return specials[(r >> 4) % 7];
    return DoubleFromBits(random());
  };
  for (int round = 0; round < 300000; ++round) {
    const double dividend = operand();
    const double divisor = operand();
    const std::optional<double> whole = WholeDivide(dividend, divisor);
    if (divisor == 0.0 || std::isnan(divisor)) {
      ASSERT_FALSE(whole);
      continue;
    }
    volatile long double extended = static_cast<long double>(dividend) / static_cast<long double>(divisor);
    const double expected = std::trunc(static_cast<double>(extended));
    ASSERT_TRUE(whole);
    if (std::isnan(expected)) {
      ASSERT_TRUE(std::isnan(*whole));
    } else {
      ASSERT_EQ(Bits(*whole), Bits(expected)) << dividend << " / " << divisor;
    }
  }
}
#endif

// ---------------------------------------------------------------------------
// Whatever the bytes, the conversion returns.

TEST(RateToPeriod, AnyBytesAnyLength) {
  std::mt19937 random(29);
  const std::string alphabet = "0123456789.+-eEdD \t\xA3\xA1\xB0\xAE\xE5\xAD";
  for (int round = 0; round < 3000; ++round) {
    std::string text(random() % (round % 100 == 0 ? 40000 : 60), '\0');
    for (char& c : text) c = round % 2 ? alphabet[random() % alphabet.size()] : static_cast<char>(random());
    const Rate rate = ParseRate(FoldFullWidth(text));
    const std::optional<PeriodMs> period = RateToPeriod(text);
    ASSERT_EQ(!period, rate == 0) << Printable(text);
  }
  const std::string huge(3000000, '7');
  EXPECT_EQ(RateToPeriod(huge), std::optional<PeriodMs>(0));
  EXPECT_EQ(RateToPeriod("0." + huge), std::optional<PeriodMs>(1285));
  EXPECT_FALSE(RateToPeriod("-0." + std::string(3000000, '0') + "7"));
}

}  // namespace
}  // namespace afk
