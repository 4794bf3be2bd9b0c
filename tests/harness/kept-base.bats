#!/usr/bin/env bats
bats_require_minimum_version 1.5.0
# The bare base (scripts/debian-base.sh) is kept as every kept thing is, through
# kept_make (scripts/lib/kept.sh): made once and found after, by the script that prints
# its path and by its unpack too; made anew, the old one removed, when the code that
# makes it changes; and a failed making leaves nothing that reads as a base. On a copy of
# the work tree, in folders of the test's own, with a stand-in for mmdebstrap's root.

setup() {
  # shellcheck source=tests/harness/helpers.bash
  . "$BATS_TEST_DIRNAME/helpers.bash"
  [[ $(id -u) -eq 0 ]] || skip "debian-base.sh makes its base as root"
  copy_repo scripts/debian-base.sh scripts/lib
  cache=$BATS_TEST_TMPDIR/cache work_base=$BATS_TEST_TMPDIR/var-tmp
  mkdir -p "$work_base"
  edit "$repo/scripts/lib/kept.sh" "s|^kept_cache=/var/cache/quolmar-afk\$|kept_cache=$cache|"
  edit "$repo/scripts/lib/work-folder.sh" "s|^work_base=/var/tmp\$|work_base=$work_base|"
  stub mmdebstrap 0
  # The stand-in root: what unpack's apt settings need, each making noted in calls.
  cat >>"$repo/scripts/lib/root-install.sh" <<'STANDIN'
root_made() {
  echo "$1" >>"$STANDIN_CALLS"
  mkdir -p "$2/etc/apt/apt.conf.d"
  printf 'PRETTY_NAME="stand-in"\nVERSION_CODENAME=bookworm\n' >"$2/etc/os-release"
  [[ -z "${STANDIN_FAIL:-}" ]] || return 1
}
STANDIN
  export STANDIN_CALLS=$BATS_TEST_TMPDIR/calls
}

calls() { if [[ -f "$STANDIN_CALLS" ]]; then grep -c '' "$STANDIN_CALLS"; else echo 0; fi; }

# base_path: where the base of the copy's code is kept.
base_path() { echo "$cache/bookworm-minbase-$("$repo/scripts/debian-base.sh" --key)/minbase.tar"; }

@test "kept base: made once through kept_make, then found, by the path's form and by unpack; a code change makes a new one" {
  local base old
  base=$(base_path)
  run --separate-stderr "$repo/scripts/debian-base.sh"
  assert_success
  assert_output "$base"
  [[ -f "$base" && -f "${base%/*}/manifest.txt" ]] || fail "no complete base: $(ls -AR "$cache")"
  grep -qx 'release: stand-in' "${base%/*}/manifest.txt" || fail "manifest: $(cat "${base%/*}/manifest.txt")"
  assert_equal "$(calls)" 1

  # Found: by the path's form, and by unpack, which unpacks it.
  run --separate-stderr "$repo/scripts/debian-base.sh" bookworm
  assert_success
  assert_output "$base"
  run "$repo/scripts/debian-base.sh" unpack bookworm "$BATS_TEST_TMPDIR/root"
  assert_success
  grep -qx 'PRETTY_NAME="stand-in"' "$BATS_TEST_TMPDIR/root/etc/os-release" || fail "not unpacked"
  assert_equal "$(calls)" 1
  [[ -z "$(ls -A "$work_base")" ]] || fail "left in $work_base: $(ls -A "$work_base")"

  # A change to the code that makes it: a new key, a new base, the old one removed.
  old=$base
  edit "$repo/scripts/lib/root-install.sh" 's/PRETTY_NAME="stand-in"/PRETTY_NAME="stand-in 2"/'
  base=$(base_path)
  [[ "$base" != "$old" ]] || fail "the key stayed: $base"
  run --separate-stderr "$repo/scripts/debian-base.sh"
  assert_success
  assert_output "$base"
  assert_equal "$(calls)" 2
  [[ ! -e "${old%/*}" ]] || fail "the old base stays"
}

@test "kept base: a making that fails leaves nothing that reads as a base, and no work folder" {
  STANDIN_FAIL=1 run "$repo/scripts/debian-base.sh"
  assert_failure
  assert_output --partial "no bare bookworm root"
  assert_equal "$(calls)" 1
  [[ "$(ls -A "$cache")" == bookworm-minbase.lock ]] || fail "left in the kept folders: $(ls -A "$cache")"
  [[ -z "$(ls -A "$work_base")" ]] || fail "left in $work_base: $(ls -A "$work_base")"
  STANDIN_FAIL=1 run "$repo/scripts/debian-base.sh" unpack bookworm "$BATS_TEST_TMPDIR/root"
  assert_failure
  [[ ! -e "$BATS_TEST_TMPDIR/root" ]] || fail "unpacked a base that was not made"
}
