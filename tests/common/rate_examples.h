// The worked examples of the rate boxes: what is typed and the period it
// gives. Data only, so that the native unit tests and the Windows test
// program run under Wine check the very same cases.
#pragma once

#include <cstdint>

namespace afk::test {

struct RateExample {
  const char* text;     // the box's bytes, code page 936
  bool zeroRate;        // true: the rate is zero and there is no period
  std::int32_t period;  // otherwise the period in milliseconds
};

// Two-byte characters are written as escapes so that the bytes do not hang
// on the compiler's execution character set.
inline constexpr RateExample kRateExamples[] = {
    {"1", false, 1000},
    {"3", false, 333},
    {"7", false, 142},
    {"0.5", false, 2000},
    {".5", false, 2000},
    {"1.5", false, 666},
    {"0.1", false, 9999},
    {"0.2", false, 4999},
    {"0.01", false, 100000},
    {"0.001", false, 999999},
    {"333", false, 3},
    {"334", false, 2},
    {"1000", false, 1},
    {"1001", false, 0},
    {"-2", false, -500},
    {"-1000", false, -1},
    {"-1001", false, 0},
    {"3e2", false, 3},
    {"1d2", false, 10},
    {"  4", false, 250},
    {"5\xB4\xCE", false, 200},                  // 5次
    {"1,5", false, 1000},
    {"1.2.3", false, 833},
    {"\xA3\xB1\xA3\xB0", false, 100},           // １０
    {"\xA3\xAD\xA3\xB2", false, -500},          // －２
    {"\xA1\xA1\xA3\xB3", false, 333},           // ideographic space, ３
    {"1e-7", false, 1410065291},
    {"3e-7", false, -961634081},
    {"1e-10", false, 1316001397},
    {"1e-16", false, 0},
    {"1e-40", false, 0},
    {"3.4e38", false, 0},
    {"1e39", false, 0},
    {"", true, 0},
    {"abc", true, 0},
    {"0", true, 0},
    {"-0", true, 0},
    {"0x10", true, 0},
    {"- 5", true, 0},
    {"1e-46", true, 0},
};

}  // namespace afk::test
