#!/usr/bin/env bats
# The key of the bare root's kept set-up (tests/fresh/make-setup.sh --key-of): what
# setup.sh installs in the bare base must be made anew when setup.sh's code, the locale
# code it uses, the base or what the registry serves changes, or the bare-root check
# proves a stale set-up; a comment must not, or every edit of one costs the next run the
# whole installation. Checked on copies, with a registry's answer written here: no root,
# no network. And setup.sh's list of packages, on which the registry is asked.

setup() {
  # shellcheck source=tests/harness/helpers.bash
  . "$BATS_TEST_DIRNAME/helpers.bash"
  copy_repo tests/fresh/make-setup.sh scripts/setup.sh scripts/lib
  base=0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0
  registry=$BATS_TEST_TMPDIR/registry
  # What registry_now prints: the root's apt settings by hash, then apt's Inst lines.
  cat >"$registry" <<'REGISTRY'
/etc/apt/sources.list.d/debian.sources 5d41402abc4b2a76b9719d911017c592ae1b2c3d4e5f60718293a4b5c6d7e8f9
/etc/apt/apt.conf.d/70debconf 7e240de74fb1ed08fa08d38063f6a6a91462a815a1b2c3d4e5f60718293a4b5c
Inst bats (1.8.2-1 Debian:12.15/oldstable [all])
Inst cmake (3.25.1-1 Debian:12.15/oldstable [amd64])
Inst wine64 (8.0~repack-4 Debian:12.15/oldstable [amd64])
REGISTRY
}

# key [BASE-KEY]: the key of the copy, of the base (base by default) and the registry's
# answer as they are now.
key() {
  local k
  k=$("$repo/tests/fresh/make-setup.sh" --key-of "${1:-$base}" "$registry") || return 1
  [[ "$k" =~ ^[0-9a-f]{16}$ ]] || { echo "no key: '$k'" >&2; return 1; }
  echo "$k"
}

@test "setup key: a comment or a blank line in setup.sh, or code setup.sh does not use, leaves the key" {
  comments_leave key <<'EDITS'
scripts/setup.sh|/^set -euo pipefail$/a # a note at the top
scripts/setup.sh|/^packages=($/i \  # an indented note
scripts/setup.sh|/^missing_of() {$/i \\n\n
scripts/setup.sh|/^  if ((${#missing\[@\]})); then$/a \    # a note inside
scripts/lib/root-install.sh|/^zh_cn_locale_listed() {$/a \  # a note in the locale code
scripts/lib/root-install.sh|s/DPkg::Lock::Timeout "600"/DPkg::Lock::Timeout "900"/
EDITS
}

@test "setup key: a change to setup.sh's code, the locale code, the base or the registry makes a new key" {
  local before after what edit file base_key=$base
  before=$(key)
  # WHAT CHANGES|FILE (registry: the registry's answer)|SED-SCRIPT, each on top of the last.
  while IFS='|' read -r what file edit; do
    case $file in
      base) base_key=${base_key/0f1e/0f1f} ;;
      registry) edit "$registry" "$edit" ;;
      *) edit "$repo/$file" "$edit" ;;
    esac
    after=$(key "$base_key")
    [[ "$after" != "$before" ]] || fail "$what ($file: $edit) left the key as it was: $before"
    before=$after
  done <<'EDITS'
a package more|scripts/setup.sh|s/^  bats bats-assert bats-support /  bats bats-assert bats-support xauth /
a package of the emulated machine's|scripts/setup.sh|s/^vm_packages=(qemu-system-x86 e2fsprogs)$/vm_packages=(qemu-system-x86 e2fsprogs qemu-utils)/
how the registry is read|scripts/setup.sh|s/^as_root apt-get update -qq$/as_root apt-get update -q/
how the locale is made|scripts/setup.sh|s/^  as_root locale-gen >\/dev\/null$/  as_root locale-gen zh_CN.UTF-8 >\/dev\/null/
the locale code|scripts/lib/root-install.sh|/^zh_cn_locale_listed() {$/,/^}/s/zh_CN.UTF-8 UTF-8/zh_CN.UTF-8 UTF-8 /g
the base|base|
a new version|registry|s/^Inst cmake (3.25.1-1 /Inst cmake (3.25.1-2 /
a new point release|registry|s/Debian:12.15/Debian:12.16/g
a package more to install|registry|$a Inst xauth (1:1.1.2-1 Debian:12.16/oldstable [amd64])
a package less|registry|/^Inst bats /d
an apt setting|registry|s/^\(\/etc\/apt\/apt.conf.d\/70debconf\) 7e24/\1 7e25/
another source|registry|1i /etc/apt/sources.list 3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d
EDITS
}

@test "setup key: no base key, or an empty answer from the registry, gives no key" {
  run "$repo/tests/fresh/make-setup.sh" --key-of '' "$registry"
  assert_failure
  : >"$registry"
  run "$repo/tests/fresh/make-setup.sh" --key-of "$base" "$registry"
  assert_failure
  assert_output --partial 'nothing in'
}

@test "setup.sh --packages: its packages and the kernel's, one a line, installing nothing" {
  local answer expected
  # Stand-ins that note any call: --packages must neither install nor read the registry.
  mkdir -p "$BATS_TEST_TMPDIR/bin"
  for tool in apt-get dpkg dpkg-query sudo locale-gen; do
    printf '#!/bin/sh\necho "%s $*" >>"%s/called"\n' "$tool" "$BATS_TEST_TMPDIR" >"$BATS_TEST_TMPDIR/bin/$tool"
    chmod +x "$BATS_TEST_TMPDIR/bin/$tool"
  done
  PATH=$BATS_TEST_TMPDIR/bin:$PATH
  # runs-i386.sh's answer | the packages that must be listed beyond the common ones |
  # those that must not
  while IFS='|' read -r answer expected absent; do
    printf '#!/bin/sh\nexit %s\n' "$answer" >"$repo/scripts/runs-i386.sh"
    chmod +x "$repo/scripts/runs-i386.sh"
    run "$repo/scripts/setup.sh" --packages
    assert_success
    for p in cmake wine64 bats mmdebstrap $expected; do
      printf '%s\n' "${lines[@]}" | grep -qxF "$p" || fail "runs-i386 $answer: $p not listed: ${lines[*]}"
    done
    for p in $absent; do
      printf '%s\n' "${lines[@]}" | grep -qxF "$p" && fail "runs-i386 $answer: $p listed: ${lines[*]}"
    done
    # One a line, no line twice.
    ! printf '%s\n' "${lines[@]}" | grep -qE '\s|^$' || fail "not one a line: ${lines[*]}"
    [[ -z "$(printf '%s\n' "${lines[@]}" | sort | uniq -d)" ]] || fail "listed twice: ${lines[*]}"
  done <<'CASES'
0|wine32:i386|qemu-system-x86 e2fsprogs
1|qemu-system-x86 e2fsprogs|wine32:i386
CASES
  [[ ! -e "$BATS_TEST_TMPDIR/called" ]] || fail "--packages called: $(cat "$BATS_TEST_TMPDIR/called")"

  # A kernel it cannot ask lists nothing, and fails.
  printf '#!/bin/sh\nexit 2\n' >"$repo/scripts/runs-i386.sh"
  run "$repo/scripts/setup.sh" --packages
  assert_failure
  refute_output --partial cmake
}
