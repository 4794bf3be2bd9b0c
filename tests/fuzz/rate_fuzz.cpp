// libFuzzer target for the rate conversion over arbitrary bytes. Besides
// running under the sanitizers it checks that folding never lengthens a text
// and is stable, that a period comes back exactly when the rate is non-zero
// and is the one the steps give, and that the number read is the one the C
// library reads from the same bytes (its conversion is correctly rounded).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "rate/decimal_to_double.h"
#include "rate/rate_to_period.h"
#include "tests/common/float_bits.h"
#include "tests/common/fold_full_width.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "rate_fuzz: %s\n", what);
  std::abort();
}

using afk::test::Bits;

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Forms the C library reads and the rate boxes do not: hexadecimal, inf, nan.
bool LibraryReadsMore(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  auto startsWith = [&](const char* word) {
    for (std::size_t k = 0; word[k]; ++k) {
      if (i + k >= text.size() || (text[i + k] | 0x20) != word[k]) return false;
    }
    return true;
  };
  return startsWith("0x") || startsWith("inf") || startsWith("nan");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const std::string folded = afk::test::FoldFullWidth(text);
  if (folded.size() > text.size()) Fail("folding lengthened the text");
  if (afk::test::FoldFullWidth(folded) != folded) Fail("folding twice changed the text");

  const afk::Rate rate = afk::ParseRate(folded);
  const std::optional<afk::PeriodMs> period = afk::RateToPeriod(text);
  if (period.has_value() == (rate == 0)) Fail("a period without a rate, or a rate without a period");
  if (period) {
    const std::optional<double> whole = afk::WholeDivide(1000.0, rate);
    if (!whole) Fail("no quotient for a non-zero rate");
    const auto low = static_cast<std::uint32_t>(static_cast<std::uint64_t>(afk::TruncateToInt64(*whole)));
    if (static_cast<std::uint32_t>(*period) != low) Fail("the period is not the low half of the whole part");
  }

  // The C library spells the exponent only with e; otherwise the forms match.
  const afk::detail::DecimalPrefix read = afk::detail::ReadDecimalPrefix(folded);
  std::string spelled(folded);
  for (char& c : spelled) {
    if (c == 'd' || c == 'D') c = 'e';
  }
  if (spelled.find('\0') != std::string::npos) spelled.resize(spelled.find('\0'));
  if (!LibraryReadsMore(spelled)) {
    char* end = nullptr;
    const double value = std::strtod(spelled.c_str(), &end);
    if (static_cast<std::size_t>(end - spelled.c_str()) != read.length) Fail("the number ends elsewhere");
    if (read.length != 0 && Bits(value) != Bits(read.value)) Fail("the number has another value");
  }
  if (Bits(rate) != Bits(static_cast<float>(read.value))) Fail("the rate is not the value narrowed");
  return 0;
}
