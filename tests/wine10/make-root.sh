#!/usr/bin/env bash
# Makes, or finds kept, the Debian 13 root in which the Wine 10 legs run: Debian 13's
# Wine (with its 32-bit half where this kernel runs 32-bit programs), Xvfb, the zh_CN
# locale, the fonts that tests/wine/session.sh uses and ctest, with a Wine prefix made
# inside it once by that same session.sh.
#
# Usage (as root, on a machine where root_capable holds): tests/wine10/make-root.sh
# Prints the kept folder: /var/cache/quolmar-afk/wine10-KEY/ with root/ and
# manifest.txt. Runs never change it: tests/wine10/run.sh lays a throw-away layer over it.
#        tests/wine10/make-root.sh --key    prints KEY only, and makes nothing
# Exit: 0 made or found; 1 failed, said on stderr with the end of the step's log.
#
# KEY is a hash of what goes in (root_recipe): the package list, the code below that
# makes the root and what it calls (kept_code), and what its Wine prefix is made from
# (tests/wine/session.sh prefix-key), comments aside. A change to any of them makes a new root, and the
# old ones are removed once no run uses them; a comment does not. The root is made in a
# folder named *.tmp, under the maker's lock, and renamed only once complete and checked, so an interrupted
# or failed build is never taken for one; its mounts are undone whatever happens.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
maker_who=wine10-root
# shellcheck source=scripts/lib/maker.sh
. "$repo/scripts/lib/maker.sh"

packages=(wine wine64 xvfb locales fonts-wqy-microhei fonts-wqy-zenhei fonts-wine cmake)
i386=0
"$repo/scripts/runs-i386.sh" || i386=$?
case $i386 in
  0) packages+=(wine32:i386) ;;  # the i686 (Wine 10) leg runs too
  1) ;;
  *) die "could not tell whether this kernel runs 32-bit programs" ;;
esac

# make_root ROOT LOG: the installed ROOT gets its Wine prefix, made by the same
# session.sh that makes this machine's, so runs skip its set-up.
make_root() {
  local root=$1 log=$2 job=/var/lib/quolmar-afk/job
  mkdir -p "$root$job/tests/wine" "$root$job/scripts/lib"
  cp "$repo/tests/wine/session.sh" "$repo/tests/wine/make_gui_font.py" "$root$job/tests/wine/"
  cp "$repo"/scripts/lib/*.sh "$root$job/scripts/lib/"
  # The prefix's GUI font, made here: the root has no Python.
  /usr/bin/python3 "$repo/tests/wine/make_gui_font.py" "$root$job/gui-font" || die "making the GUI font failed"
  run_waited "$repo/scripts/in-root.sh" "$root" bash -c "cd $job && export AFK_WINE_PREFIX=$kept_prefix &&
    export AFK_GUI_FONT_DIR=$job/gui-font &&
    tests/wine/session.sh start && tests/wine/session.sh stop" >>"$log" 2>&1 ||
    { tail -n 20 "$log" "$root$job/build/wine-session.log" >&2 || true; die "making the Wine prefix failed"; }
  rm -rf "${root:?}$job"
  [[ -f "$root$kept_prefix/.afk-prefix-ready" ]] || die "the root holds no complete Wine prefix"
}

# root_kept_made FOLDER: kept_make's maker: the root, installed and given its Wine
# prefix in FOLDER/root.
root_kept_made() {
  local folder=$1 root=$1/root wine_version
  say "making the Wine 10 root $kept (once)"
  root_made trixie "$root" "$folder/apt.log" "${packages[@]}" || die "installing the root's packages failed"
  make_root "$root" "$folder/apt.log"
  # shellcheck disable=SC2016 # dpkg-query's field syntax
  wine_version=$(chroot "$root" dpkg-query -W -f='${Version}' wine) || die "no wine package in the root"
  # shellcheck source=/dev/null # the root's own, made just now
  kept_notes+=("release: $(. "$root/etc/os-release" && echo "$PRETTY_NAME")" "wine: $wine_version"
    "size: $(du -sh "$root" | cut -f1)" "packages: ${packages[*]}" "wine prefix: $kept_prefix")
}

# root_recipe: prints what KEY is a hash of.
root_recipe() {
  printf '%s\n' "${packages[@]}" "base: trixie minbase" "$kept_prefix"
  kept_code root_kept_made
  "$repo/tests/wine/session.sh" prefix-key
}

maker_main wine10 root_recipe root_kept_made "$@"
echo "$kept"
