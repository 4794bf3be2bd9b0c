// Checks WholeDivide and TruncateToInt64 for all 2^32 binary32 bit patterns
// (NaNs left out) against the exact model, and prints one line:
//   rate_exhaustive: <n> rates, <m> mismatches, <k> where rounding once differs, <t> s
// Exit status 0 when nothing differs from the model. Optional argument: the
// number of threads (default: all processors).

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "rate/rate_to_period.h"
#include "tests/common/float_bits.h"
#include "tests/common/rate_reference.h"

namespace {

// Each worker fills only its own Tally, and main sums them after the joins, so the counts need no
// atomics.
struct Tally {
  std::uint64_t rates = 0;
  std::uint64_t mismatches = 0;
  std::uint64_t roundingOnceDiffers = 0;
};

// Makes Report's lines from different workers come out whole rather than interleaved.
std::mutex printing;

void Report(std::uint32_t bits, const afk::test::ReferencePeriod& expected,
            const std::optional<double>& whole) {
  std::lock_guard<std::mutex> lock(printing);
  std::printf("mismatch: rate bits %08X: model %s %lld, got %s %lld\n", bits,
              expected.zeroRate ? "no period" : "whole", static_cast<long long>(expected.whole),
              whole ? "whole" : "no period",
              whole ? static_cast<long long>(afk::TruncateToInt64(*whole)) : 0LL);
}

// Thread t checks the patterns t, t + threads, t + 2·threads and so on, so the threads together
// cover every pattern once; the counter is 64-bit so that stepping past 0xFFFFFFFF ends the loop
// instead of wrapping back to zero.
Tally Check(std::uint32_t first, std::uint32_t step) {
  Tally tally;
  for (std::uint64_t pattern = first; pattern <= 0xFFFFFFFFu; pattern += step) {
    const auto bits = static_cast<std::uint32_t>(pattern);
    if ((bits & 0x7FFFFFFFu) > 0x7F800000u) continue;  // NaN
    const float rate = afk::test::FloatFromBits(bits);
    ++tally.rates;
    const afk::test::ReferencePeriod expected = afk::test::PeriodForRateBits(bits);
    const std::optional<double> whole = afk::WholeDivide(1000.0, rate);
    // A quotient must come with a non-zero rate in the model and the same whole part; no quotient
    // must match a zero rate.
    const bool same = whole ? !expected.zeroRate && afk::TruncateToInt64(*whole) == expected.whole
                            : expected.zeroRate;
    if (!same) {
      // Only the first ten mismatches of each thread are printed; all of them are counted.
      if (++tally.mismatches <= 10) Report(bits, expected, whole);
      continue;
    }
    if (whole) {
      // A plain double division rounds once, not through a 64-bit significand; it is only counted
      // and never affects the exit status.
      const double once = std::trunc(1000.0 / static_cast<double>(rate));
      tally.roundingOnceDiffers += afk::TruncateToInt64(once) != expected.whole;
    }
  }
  return tally;
}

}  // namespace

int main(int argc, char** argv) {
  // A non-numeric argument reads as 0, and hardware_concurrency may report 0; both end up as one
  // thread.
  unsigned threads = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : std::thread::hardware_concurrency();
  if (threads == 0) threads = 1;
  const auto start = std::chrono::steady_clock::now();
  std::vector<Tally> tallies(threads);
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&tallies, t, threads] { tallies[t] = Check(t, threads); });
  }
  for (std::thread& worker : workers) worker.join();
  Tally total;
  for (const Tally& tally : tallies) {
    total.rates += tally.rates;
    total.mismatches += tally.mismatches;
    total.roundingOnceDiffers += tally.roundingOnceDiffers;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("rate_exhaustive: %llu rates, %llu mismatches, %llu where rounding once differs, %.1f s\n",
              static_cast<unsigned long long>(total.rates), static_cast<unsigned long long>(total.mismatches),
              static_cast<unsigned long long>(total.roundingOnceDiffers), seconds);
  // The expected count is 2^32 patterns less the NaNs, 2^23 − 1 for each sign, so a shortfall in
  // coverage also fails the run.
  return total.mismatches == 0 && total.rates == 0xFFFFFFFFu + 1ull - 2 * (0x800000ull - 1) ? 0 : 1;
}
