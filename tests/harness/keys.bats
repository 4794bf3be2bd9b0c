#!/usr/bin/env bats
# The keys of the kept roots (tests/vm/make-image.sh, tests/wine10/make-root.sh --key,
# scripts/debian-base.sh --key): a change to what goes into a root makes a new one, so a
# changed key is what keeps a run from testing in a stale image or prefix; a comment
# must not, or every edit of a comment costs the next run a whole making. Checked on
# copies of the makers and of what they key on, edited one change after the other.

setup() {
  # shellcheck source=tests/harness/helpers.bash
  . "$BATS_TEST_DIRNAME/helpers.bash"
  copy_repo tests/vm/make-image.sh tests/vm/guest-init.sh tests/wine10/make-root.sh \
    tests/wine/session.sh tests/wine/make_gui_font.py scripts/lib scripts/debian-base.sh
  # The package list depends on the kernel; fixed here, it is the same for every key.
  mkdir -p "$repo/scripts"
  printf '#!/bin/sh\nexit 1\n' >"$repo/scripts/runs-i386.sh"
  chmod +x "$repo/scripts/runs-i386.sh"
}

# keys: prints the two makers' keys, "IMAGE ROOT".
keys() {
  local image root
  { image=$("$repo/tests/vm/make-image.sh" --key) && root=$("$repo/tests/wine10/make-root.sh" --key) &&
    [[ "$image" =~ ^[0-9a-f]{16}$ && "$root" =~ ^[0-9a-f]{16}$ ]]; } || { echo "no key: '$image' '$root'" >&2; return 1; }
  echo "$image $root"
}

@test "keys: a comment, in the code or in the font maker, leaves both keys as they were" {
  comments_leave keys <<'EDITS'
tests/wine/session.sh|/^set -euo pipefail$/a # a note at the top
tests/wine/session.sh|/^set_up_prefix() {$/a \  # a note on the set-up
tests/wine/session.sh|/^install_gui_font() {$/a \  # a note on the font
tests/wine/make_gui_font.py|/^import sys$/a # a note\n
tests/wine/make_gui_font.py|/^def main():$/a \    # an indented note
tests/vm/make-image.sh|/^make_image() {$/a \  # a note on the image
tests/vm/guest-init.sh|/^umask 022$/a \  # a note in the guest
tests/wine10/make-root.sh|/^make_root() {$/a \  # a note on the root
scripts/lib/root-install.sh|/^root_made() {$/a \  # a note on installing
EDITS
}

@test "keys: a change to the prefix, the font, a maker or its packages makes a new key" {
  local before after edit file which
  before=$(keys)
  # FILE|WHICH KEY CHANGES (image, root or both)|SED-SCRIPT; each edit on top of the last.
  while IFS='|' read -r file which edit; do
    edit "$repo/$file" "$edit"
    after=$(keys)
    case $which in
      both) [[ "${after% *}" != "${before% *}" && "${after#* }" != "${before#* }" ]] ;;
      image) [[ "${after% *}" != "${before% *}" ]] ;;
      root) [[ "${after#* }" != "${before#* }" ]] ;;
    esac || fail "$file ($edit) left the $which key as it was: $before -> $after"
    before=$after
  done <<'EDITS'
tests/wine/session.sh|both|/^set_up_prefix() {$/,/^}/s/timeout 300 "\$wine64" wineboot/timeout 301 "$wine64" wineboot/
tests/wine/session.sh|both|s/^"Default"="1024x768"$/"Default"="800x600"/
tests/wine/session.sh|both|/^install_gui_font() {$/,/^}/s/afk-gui-test-COPYING/afk-gui-test-LICENCE/
tests/wine/make_gui_font.py|both|s/^ASCENT, DESCENT, OF = 220, 36, 256$/ASCENT, DESCENT, OF = 221, 35, 256/
scripts/lib/root-install.sh|both|s/DPkg::Lock::Timeout "600"/DPkg::Lock::Timeout "900"/
scripts/lib/root-install.sh|both|/^fds_closed() {$/,/^}/s/((fd <= 2))/((fd <= 3))/
tests/vm/make-image.sh|image|/^make_image() {$/,/^}/s/used_mb + 3072/used_mb + 4096/
tests/vm/make-image.sh|image|s/^  xvfb$/  xvfb xauth/
tests/vm/guest-init.sh|image|s/^umask 022$/umask 077/
tests/wine10/make-root.sh|root|/^make_root() {$/,/^}/s|job=/var/lib/quolmar-afk/job|job=/var/lib/quolmar-afk/job2|
tests/wine10/make-root.sh|root|s/^packages=(wine wine64 xvfb /packages=(wine wine64 xvfb xauth /
EDITS
}

# kept_prefix_key: the key of the Wine prefix kept for this machine's sessions
# (tests/wine/session.sh kept-key), with a stand-in Wine whose version is the text of
# $BATS_TEST_TMPDIR/wine/version, and whose 32-bit loader is there or not.
kept_prefix_key() {
  local key
  { key=$("$repo/tests/wine/session.sh" kept-key) && [[ "$key" =~ ^[0-9a-f]{16}$ ]]; } ||
    { echo "no key: '$key'" >&2; return 1; }
  echo "$key"
}

standin_wine_version() {
  mkdir -p "$BATS_TEST_TMPDIR/wine"
  echo 'wine-8.0 (Debian 8.0~repack-4)' >"$BATS_TEST_TMPDIR/wine/version"
  # shellcheck disable=SC2016 # the stand-in's own expansions
  printf '#!/bin/sh\n[ "$1" = --version ] && exec cat "%s"\nexit 1\n' "$BATS_TEST_TMPDIR/wine/version" \
    >"$BATS_TEST_TMPDIR/wine/wine64"
  chmod +x "$BATS_TEST_TMPDIR/wine/wine64"
  edit "$repo/tests/wine/session.sh" "s|^wine_dir=/usr/lib/wine\$|wine_dir=$BATS_TEST_TMPDIR/wine|"
}

@test "keys: the kept Wine prefix's key: a comment leaves it, a change to what makes it or to Wine does not" {
  local before after edit file
  standin_wine_version
  comments_leave kept_prefix_key <<'EDITS'
tests/wine/session.sh|/^set -euo pipefail$/a # a note at the top
tests/wine/session.sh|/^make_prefix() {$/a \  # a note on making
tests/wine/session.sh|/^prefix_made() {$/a \  # a note on copying
tests/wine/make_gui_font.py|/^import sys$/a # a note\n
EDITS
  before=$(kept_prefix_key)
  # FILE|SED-SCRIPT, each on top of the last; "wine" edits the stand-in's version and
  # "wine32" puts its 32-bit loader there.
  while IFS='|' read -r file edit; do
    case $file in
      wine) edit "$BATS_TEST_TMPDIR/wine/version" "$edit" ;;
      wine32) printf '#!/bin/sh\nexit 1\n' >"$BATS_TEST_TMPDIR/wine/wine"; chmod +x "$BATS_TEST_TMPDIR/wine/wine" ;;
      *) edit "$repo/$file" "$edit" ;;
    esac
    after=$(kept_prefix_key)
    [[ "$after" != "$before" ]] || fail "$file ($edit) left the key as it was: $before"
    before=$after
  done <<'EDITS'
tests/wine/session.sh|s/^"Default"="1024x768"$/"Default"="800x600"/
tests/wine/session.sh|/^set_up_prefix() {$/,/^}/s/timeout 300 "\$wine64" wineboot/timeout 301 "$wine64" wineboot/
tests/wine/session.sh|/^make_prefix() {$/,/^}/s/cp "\$marlett"/cp -p "$marlett"/
tests/wine/session.sh|s/^  echo "; Fonts: marlett.ttf afk-gui-test.ttf"$/  echo "; Fonts: marlett.ttf afk-gui-test.ttf simsun.ttc"/
tests/wine/make_gui_font.py|s/^ASCENT, DESCENT, OF = 220, 36, 256$/ASCENT, DESCENT, OF = 221, 35, 256/
wine|s/repack-4/repack-4+deb12u1/
wine|s/wine-8.0/wine-8.0.1/
wine32|
EDITS
}

# base_key: the key of the bare base (scripts/debian-base.sh --key).
base_key() {
  local key
  { key=$("$repo/scripts/debian-base.sh" --key) && [[ "$key" =~ ^[0-9a-f]{16}$ ]]; } || { echo "no key: '$key'" >&2; return 1; }
  echo "$key"
}

@test "keys: the bare base's key: a comment leaves it, a change to the code that makes the base does not" {
  local before after edit file
  comments_leave base_key <<'EDITS'
scripts/lib/root-install.sh|/^root_made() {$/a \  # a note on installing
scripts/lib/root-install.sh|/^debian_sources() {$/a \  # a note on the sources
scripts/debian-base.sh|/^base_recipe() {$/a \  # a note on the key
EDITS
  before=$(base_key)
  # FILE|SED-SCRIPT, each on top of the last.
  while IFS='|' read -r file edit; do
    edit "$repo/$file" "$edit"
    after=$(base_key)
    [[ "$after" != "$before" ]] || fail "$file ($edit) left the key as it was: $before"
    before=$after
  done <<'EDITS'
scripts/lib/root-install.sh|s/DPkg::Lock::Timeout "600"/DPkg::Lock::Timeout "900"/
scripts/lib/root-install.sh|/^fds_closed() {$/,/^}/s/((fd <= 2))/((fd <= 3))/
scripts/lib/root-install.sh|/^debian_sources() {$/,/^}/s/sort -u/sort/
EDITS
}
