#!/usr/bin/env bash
# Installs what building, running and testing need, by Debian package name.
# Idempotent: when everything is present and current it only reads the registry's
# package lists afresh and checks, in a few seconds; a user who is not root only checks
# (below), needing no sudo.
#
# Usage: scripts/setup.sh             installs what is missing
#        scripts/setup.sh --packages  prints every package it installs on this machine,
#                                     one a line, and installs nothing; it needs nothing
#                                     installed to ask the kernel (scripts/runs-i386.sh)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=lib/root-install.sh
. "$here/lib/root-install.sh"

packages=(
  cmake make g++ binutils python3 git mmdebstrap clang libclang-rt-14-dev googletest libgtest-dev
  g++-mingw-w64-i686-win32 g++-mingw-w64-i686-posix
  g++-mingw-w64-x86-64-win32 g++-mingw-w64-x86-64-posix
  binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
  wine wine64 xvfb xdotool imagemagick fonts-wqy-microhei fonts-wqy-zenhei fonts-wine locales icoutils
  python3-fonttools
  bats bats-assert bats-support parallel shellcheck cppcheck ccache
)
# The kernel decides the rest (below): Wine's 32-bit half where it runs 32-bit programs,
# the emulated machine's tools where it runs none.
i386_packages=(wine32:i386)
vm_packages=(qemu-system-x86 e2fsprogs)

# runs_i386: sets i386 to scripts/runs-i386.sh's answer, 0 or 1; fails otherwise.
runs_i386() {
  i386=0
  "$here/runs-i386.sh" || i386=$?
  ((i386 <= 1)) || { echo "setup: could not tell whether this kernel runs 32-bit programs" >&2; return 1; }
}

# The kept bare root's set-up is keyed on this list (tests/fresh/make-setup.sh).
if [[ "${1:-}" == --packages ]]; then
  runs_i386
  printf '%s\n' "${packages[@]}"
  if ((i386 == 0)); then printf '%s\n' "${i386_packages[@]}"; else printf '%s\n' "${vm_packages[@]}"; fi
  exit 0
fi
(($# == 0)) || { echo "usage: $0 [--packages]" >&2; exit 2; }

# missing_of PACKAGE...: sets missing to those of the PACKAGEs not installed.
missing_of() {
  local p status
  missing=()
  for p; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$p")
  done
}

# The packages that shape the release's bytes, which its build record names with their
# versions (scripts/make_release.py --packages): at the registry's current versions, as
# a bare machine gets them, so that every Debian 12 machine builds the same zip.
# outdated_of: sets shaping to them, and outdated to those the registry, as this machine
# last read it, has a newer version of, one a line.
outdated_of() {
  mapfile -t shaping < <(/usr/bin/python3 "$here/make_release.py" --packages)
  ((${#shaping[@]})) || { echo "setup: make_release.py named no packages" >&2; return 1; }
  outdated=$(apt-get -s -qq install --only-upgrade --no-install-recommends "${shaping[@]}" | sed -n 's/^Inst \([^ ]*\).*/\1/p')
}

# kernel_missing: runs_i386, then sets missing to those of the kernel's packages (above)
# not installed.
kernel_missing() {
  runs_i386
  if ((i386 == 0)); then missing_of "${i386_packages[@]}"; else missing_of "${vm_packages[@]}"; fi
}

# The tool's texts are code page 936, which Wine takes from the zh_CN.UTF-8 locale.
locale_missing() { ! locale -a 2>/dev/null | grep -qi '^zh_CN\.utf-\?8$'; }

# A user who is not root, on a machine that root has set up, needs nothing of root: what
# is installed, and the registry as root last read it, are checked as they are; reading
# the registry afresh needs root, and so does what decides the release's bytes (CI's
# set-up, as root). Only something missing needs root, through sudo; one line says what,
# before anything else, and without sudo the set-up ends there.
if [[ $(id -u) -ne 0 ]]; then
  missing_of "${packages[@]}"
  needs=("${missing[@]}")
  # Without every package, the checks below may lack their tools (python3).
  if ((${#missing[@]} == 0)); then
    outdated_of
    [[ -z "$outdated" ]] || needs+=("the registry's newer ${outdated//$'\n'/ }")
    kernel_missing
    needs+=("${missing[@]}")
    ! locale_missing || needs+=("the zh_CN.UTF-8 locale")
  fi
  ((${#needs[@]})) || exit 0
  printf -v lacks '%s, ' "${needs[@]}"
  if ! command -v sudo >/dev/null; then
    echo "setup: this machine lacks ${lacks%, }, which only root installs: run scripts/setup.sh as root first" >&2
    exit 1
  fi
  echo "setup: this machine lacks ${lacks%, }, which only root installs: through sudo (or run scripts/setup.sh as root first)"
fi

as_root() { if [[ $(id -u) -eq 0 ]]; then "$@"; else sudo "$@"; fi; }

# The registry as it is now, not as this machine last read it: what is current decides
# the versions below, and with them the release's bytes.
export DEBIAN_FRONTEND=noninteractive
as_root apt-get update -qq

missing_of "${packages[@]}"
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  as_root apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# A machine that came with older versions of the packages that shape the release's bytes
# (a Python without the latest security update, say) is brought up to date.
outdated_of
if [[ -n "$outdated" ]]; then
  echo "setup: bringing to the registry's current versions: ${outdated//$'\n'/ }"
  as_root apt-get install -y -qq --only-upgrade --no-install-recommends "${shaping[@]}" >/dev/null
fi

# Wine runs 32-bit Windows programs, the product among them, with its 32-bit half
# (wine32:i386) beside the 64-bit one. That half needs a kernel that runs 32-bit
# programs; on a kernel without it, a prefix with wine32 installed fails to start,
# so there nothing 32-bit is installed.
kernel_missing
if ((i386 == 0)); then
  if ((${#missing[@]})); then
    echo "setup: this kernel runs 32-bit programs; installing ${missing[*]}"
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
      as_root dpkg --add-architecture i386
    fi
    as_root apt-get update -qq
    as_root apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
else
  # Where it runs none, ./test.sh runs the i686 leg in an emulated machine (tests/vm/):
  # the emulator, and the tools that make and read its disks without mounting them.
  if ((${#missing[@]})); then
    echo "setup: this kernel runs no 32-bit programs; installing ${missing[*]} for the emulated machine"
    as_root apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
fi

if locale_missing; then
  echo "setup: generating the zh_CN.UTF-8 locale"
  as_root bash -c ". $(printf %q "$here/lib/root-install.sh") && zh_cn_locale_listed ''"
  as_root locale-gen >/dev/null
fi
