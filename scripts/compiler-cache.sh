#!/usr/bin/env bash
# The compiler launcher of the trees of tests (build/native, build/x86_64,
# build/i686-tests; CMakeLists.txt): ccache, so that what did not change (GoogleTest,
# built from Debian's sources in both MinGW trees, and the test programs) is compiled
# once, for every work tree of the machine. The product's tree, and the reproducible
# check's second build of it, never come here: they compile everything afresh.
#
# Usage: compiler-cache.sh SOURCE-DIR COMPILER ARGS...
#
# - compiler_check content: the compiler's own bytes go into every key, so a changed
#   compiler misses. The default, its size and time stamp, would take a compiler that
#   changed within the same second, at the same size, for the old one.
# - base_dir SOURCE-DIR: paths inside the work tree are handed to the compiler relative
#   to the build folder, so another work tree, or the bare-root check's clone in /src,
#   finds what this one compiled; every build folder lies at the same depth inside its
#   tree. Paths outside it (GoogleTest's sources, the system's headers) stay whole.
# - max_size: ccache drops the least recently used results beyond it.
set -euo pipefail
(($# >= 2)) || { echo "usage: $0 SOURCE-DIR COMPILER ARGS..." >&2; exit 2; }
export CCACHE_DIR=/var/cache/quolmar-afk/ccache
export CCACHE_COMPILERCHECK=content
export CCACHE_MAXSIZE=1G
export CCACHE_BASEDIR=$1
shift
exec ccache "$@"
