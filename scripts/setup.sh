#!/usr/bin/env bash
# Installs what building, running and testing need, by Debian package name.
# Idempotent: when everything is present and current it only reads the registry's
# package lists afresh and checks, in a few seconds.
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
  bats bats-assert bats-support shellcheck cppcheck ccache
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

as_root() { if [[ $(id -u) -eq 0 ]]; then "$@"; else sudo "$@"; fi; }

# The registry as it is now, not as this machine last read it: what is current decides
# the versions below, and with them the release's bytes.
export DEBIAN_FRONTEND=noninteractive
as_root apt-get update -qq

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  as_root apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The packages that shape the release's bytes, which its build record names with their
# versions (scripts/make_release.py --packages): at the registry's current versions, as
# a bare machine gets them, so that every Debian 12 machine builds the same zip. A
# machine that came with older ones (a Python without the latest security update, say)
# is brought up to date.
mapfile -t shaping < <(/usr/bin/python3 "$here/make_release.py" --packages)
((${#shaping[@]})) || { echo "setup: make_release.py named no packages" >&2; exit 1; }
outdated=$(apt-get -s -qq install --only-upgrade --no-install-recommends "${shaping[@]}" | sed -n 's/^Inst \([^ ]*\).*/\1/p')
if [[ -n "$outdated" ]]; then
  echo "setup: bringing to the registry's current versions: ${outdated//$'\n'/ }"
  as_root apt-get install -y -qq --only-upgrade --no-install-recommends "${shaping[@]}" >/dev/null
fi

# Wine runs 32-bit Windows programs, the product among them, with its 32-bit half
# (wine32:i386) beside the 64-bit one. That half needs a kernel that runs 32-bit
# programs; on a kernel without it, a prefix with wine32 installed fails to start,
# so there nothing 32-bit is installed.
i386=0
"$here/runs-i386.sh" || i386=$?
if ((i386 == 0)); then
  if [[ "$(dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null || true)" != "install ok installed" ]]; then
    echo "setup: this kernel runs 32-bit programs; installing wine32:i386"
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
      as_root dpkg --add-architecture i386
    fi
    as_root apt-get update -qq
    as_root apt-get install -y -qq --no-install-recommends wine32:i386 >/dev/null
  fi
elif ((i386 == 1)); then
  # Where it runs none, ./test.sh runs the i686 leg in an emulated machine (tests/vm/):
  # the emulator, and the tools that make and read its disks without mounting them.
  vm_missing=()
  for p in qemu-system-x86 e2fsprogs; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || vm_missing+=("$p")
  done
  if ((${#vm_missing[@]})); then
    echo "setup: this kernel runs no 32-bit programs; installing ${vm_missing[*]} for the emulated machine"
    as_root apt-get install -y -qq --no-install-recommends "${vm_missing[@]}" >/dev/null
  fi
else
  echo "setup: could not tell whether this kernel runs 32-bit programs" >&2
  exit 1
fi

if ! locale -a 2>/dev/null | grep -qi '^zh_CN\.utf-\?8$'; then
  echo "setup: generating the zh_CN.UTF-8 locale"
  as_root bash -c ". $(printf %q "$here/lib/root-install.sh") && zh_cn_locale_listed ''"
  as_root locale-gen >/dev/null
fi
