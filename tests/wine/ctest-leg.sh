#!/usr/bin/env bash
# ctest-leg.sh CTEST-ARGS...: runs the native build's CTest as every leg does, here, in
# the emulated machine or in the Wine 10 root: its output on failure, no tests matched
# a failure, and each test's time limit a minute over run-in-wine.sh's, so that the
# program's own limit, which names it, comes first.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
limit=$("$here/run-in-wine.sh" --limit)
cd "$here/../.."
exec ctest --test-dir build/native --output-on-failure --no-tests=error --timeout "$((limit + 60))" "$@"
