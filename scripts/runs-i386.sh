#!/usr/bin/env bash
# Exits 0 when this kernel runs 32-bit x86 programs, 1 when it does not.
# Some kernels are built without the 32-bit compatibility layer, and the same
# distribution runs on both kinds of machine, so it is asked, not assumed: a tiny
# static i386 program that only exits with 42 is made with binutils and run.
# Needs as and ld (binutils); says 2 when they are missing.
set -uo pipefail
{ command -v as >/dev/null && command -v ld >/dev/null; } || { echo "runs-i386: as and ld (binutils) are needed" >&2; exit 2; }
dir=$(mktemp -d) || exit 2
trap 'rm -rf "$dir"' EXIT
cat >"$dir/exit42.s" <<'ASM'
  .globl _start
_start:
  movl $1, %eax   # exit
  movl $42, %ebx
  int $0x80
ASM
{ as --32 -o "$dir/exit42.o" "$dir/exit42.s" && ld -m elf_i386 -o "$dir/exit42" "$dir/exit42.o"; } ||
  { echo "runs-i386: could not make the i386 test program" >&2; exit 2; }
"$dir/exit42" 2>/dev/null
(($? == 42))
