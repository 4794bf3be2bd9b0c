#!/usr/bin/env bash
# Builds the rate conversion's fuzz target with clang (libFuzzer,
# AddressSanitizer, UndefinedBehaviorSanitizer) into build/fuzz/ and runs it
# for a bounded time. Exits non-zero when the build fails or a failing input
# is found; that input is left in build/fuzz/ as crash-*, leak-* or timeout-*.
#
#   RATE_FUZZ_SECONDS  how long to fuzz (default 20)
#   RATE_FUZZ_MAX_LEN  longest input tried, in bytes (default 4096)
#   RATE_FUZZ_CXX      the clang++ to use (default clang++-14, else clang++)
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
out=$repo/build/fuzz
seconds=${RATE_FUZZ_SECONDS:-20}
max_len=${RATE_FUZZ_MAX_LEN:-4096}
cxx=${RATE_FUZZ_CXX:-}
if [[ -z "$cxx" ]]; then
  cxx=$(command -v clang++-14 || command -v clang++ || true)
fi
[[ -n "$cxx" ]] || { echo "fuzz: no clang++ found" >&2; exit 1; }

mkdir -p "$out/corpus" "$out/seeds"
"$cxx" -std=c++17 -g -O1 -Wall -Wextra -Werror \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  -I"$repo" \
  "$repo/tests/fuzz/rate_fuzz.cpp" \
  "$repo/rate/rate_to_period.cpp" \
  "$repo/rate/decimal_to_double.cpp" \
  -o "$out/rate_fuzz"

# Seeds: the shapes of the worked examples, full-width forms, long numbers.
seed=0
add_seed() { printf '%b' "$1" >"$out/seeds/seed-$seed"; seed=$((seed + 1)); }
for text in 1 0.5 .5 0.1 1e-7 3e-7 1e-16 1e-40 3.4e38 1e39 1e-46 -2 -1001 1d2 '  4' \
  '5\xB4\xCE' 1,5 1.2.3 0x10 '- 5' 2e 2e+ 4.656613e-7 '\xA3\xB1\xA3\xB0' '\xA3\xAD\xA3\xB2' \
  '\xA1\xA1\xA3\xB3' '\xA3\xAE\xA3\xB5\xA3\xE5\xA3\xAB\xA3\xB2' '4\xB4' '\xA1\xEE\xA1\xAB'; do
  add_seed "$text"
done
{ printf '0.'; head -c 1500 /dev/zero | tr '\0' '7'; printf 'e-300'; } >"$out/seeds/seed-long-mantissa"
{ printf '1e-'; head -c 1500 /dev/zero | tr '\0' '9'; } >"$out/seeds/seed-long-exponent"

cd "$out"
echo "fuzz: rate_fuzz for ${seconds}s (inputs up to $max_len bytes)"
"$out/rate_fuzz" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 \
  -artifact_prefix="$out/" -print_final_stats=1 "$out/corpus" "$out/seeds"
