#!/usr/bin/env bats
# The keys of the kept roots (tests/vm/make-image.sh, tests/wine10/make-root.sh --key):
# a change to what goes into a root makes a new one, so a changed key is what keeps a
# run from testing in a stale image or prefix; a comment must not, or every edit of a
# comment costs the next run six minutes of making. Checked on copies of the makers and
# of what they key on, edited one change after the other.

setup() {
  # shellcheck source=tests/harness/helpers.bash
  . "$BATS_TEST_DIRNAME/helpers.bash"
  copy_repo tests/vm/make-image.sh tests/vm/guest-init.sh tests/wine10/make-root.sh \
    tests/wine/session.sh tests/wine/make_gui_font.py scripts/lib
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
  local before after edit file
  before=$(keys)
  # FILE|SED-SCRIPT, one edit a line, each adding a comment.
  while IFS='|' read -r file edit; do
    edit "$repo/$file" "$edit"
    after=$(keys)
    [[ "$after" == "$before" ]] || fail "a comment in $file ($edit) changed the keys"
  done <<'EDITS'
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
tests/vm/make-image.sh|image|/^make_image() {$/,/^}/s/used_mb + 3072/used_mb + 4096/
tests/vm/make-image.sh|image|s/^  xvfb$/  xvfb xauth/
tests/vm/guest-init.sh|image|s/^umask 022$/umask 077/
tests/wine10/make-root.sh|root|/^make_root() {$/,/^}/s|job=/var/lib/quolmar-afk/job|job=/var/lib/quolmar-afk/job2|
tests/wine10/make-root.sh|root|s/^packages=(wine wine64 xvfb /packages=(wine wine64 xvfb xauth /
EDITS
}
