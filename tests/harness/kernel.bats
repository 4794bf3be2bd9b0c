#!/usr/bin/env bats
# shellcheck disable=SC2031 # each test runs in a subshell of its own, and so does run's status
# Whether this kernel runs 32-bit x86 programs (scripts/runs-i386.sh), which decides the
# legs: asked with nothing installed (a fresh machine has no binutils), never answered
# "no" for a folder that lets no program run, and asked once a run: the first to ask
# exports the answer (AFK_RUNS_I386) and every later asker gets it, a bad one refused.
# On copies of the scripts; the kernel is this machine's, so its answer may be either.

setup() {
  # shellcheck source=tests/harness/helpers.bash
  . "$BATS_TEST_DIRNAME/helpers.bash"
  copy_repo test.sh scripts/runs-i386.sh scripts/lib .ci/run
  copy_legs
  # The harness may run inside ./test.sh, which exports its run's answer: asked afresh here.
  unset AFK_RUNS_I386
  script=$repo/scripts/runs-i386.sh
}

# no_binutils DIR: fills DIR with links to every program on PATH but binutils' assemblers
# and linkers (as, ld, ld.bfd, a cross one's x86_64-linux-gnu-as...).
no_binutils() {
  local dir=$1 folders folder program name programs
  local -A taken=()
  mkdir -p "$dir"
  IFS=: read -r -a folders <<<"$PATH"
  for folder in "${folders[@]}"; do
    programs=()
    for program in "$folder"/*; do
      name=${program##*/}
      [[ -x "$program" && ! -v taken[$name] ]] || continue
      [[ ! "$name" =~ ^(as|ld(\..*)?|.*-as|.*-ld(\..*)?)$ ]] || continue
      taken[$name]=1 programs+=("$program")
    done
    # One ln for the folder's thousands of programs, not one each.
    ((${#programs[@]} == 0)) || ln -s -t "$dir" "${programs[@]}"
  done
}

# kernel_answer: this kernel's answer, 0 or 1, asked by the real script as it is.
kernel_answer() {
  local answer=0
  "$repo_real/scripts/runs-i386.sh" || answer=$?
  ((answer <= 1)) || fail "runs-i386.sh could not tell ($answer)"
  echo "$answer"
}

@test "kernel: asked with only bash and three of coreutils on PATH, no binutils; its folder is removed" {
  local bin=$BATS_TEST_TMPDIR/bin tmp=$BATS_TEST_TMPDIR/tmp program want
  want=$(kernel_answer)
  mkdir -p "$bin" "$tmp"
  for program in bash mktemp chmod rm; do ln -s "$(command -v "$program")" "$bin/$program"; done
  run env PATH="$bin" TMPDIR="$tmp" "$script"
  assert_equal "$status" "$want"
  assert_output ''
  [[ -z "$(ls -A "$tmp")" ]] || fail "left in TMPDIR: $(ls -A "$tmp")"
}

@test "kernel: a folder that lets no program run gives 'could not tell', not 'no'" {
  local tmp=$BATS_TEST_TMPDIR/noexec
  mkdir -p "$tmp"
  unshare -m true 2>/dev/null || skip "no mount namespace here (not root, or refused)"
  # shellcheck disable=SC2016 # the inner shell's own expansions
  run unshare -m bash -c 'mount -t tmpfs -o noexec tmpfs "$1" && TMPDIR=$1 "$2"' - "$tmp" "$script"
  assert_failure 2
  assert_output --regexp "^runs-i386: $tmp/.* lets no program run .*TMPDIR"
}

@test "kernel: the run's answer is taken, the kernel not asked; any other value is refused" {
  local value
  # Asking would fail: there is no temporary folder to ask in.
  export TMPDIR=$BATS_TEST_TMPDIR/none
  for value in 0 1; do
    run env AFK_RUNS_I386="$value" "$script"
    assert_equal "$status" "$value"
    assert_output ''
  done
  # The value set, shown between quotes, with no other line.
  while IFS= read -r value; do
    run env AFK_RUNS_I386="$value" "$script"
    assert_failure 2
    assert_output "runs-i386: AFK_RUNS_I386 is '$value', neither 0 nor 1 (unset it to ask the kernel)"
  done <<'CASES'

2
01
 1
yes
CASES
}

@test "kernel: the first to ask exports the answer: ./test.sh's legs and .ci/run, before set-up" {
  local want got script said
  want=$(kernel_answer)
  # ./test.sh, sourced: the legs it chose, and what a script it starts then answers
  # without asking (there is no temporary folder to ask in).
  got=$(
    . "$repo/test.sh"
    machine_legs || exit 1
    answer=0
    TMPDIR=$BATS_TEST_TMPDIR/none "$repo/scripts/runs-i386.sh" || answer=$?
    echo "$answer: ${available[*]}"
  ) || fail "machine_legs failed"
  case $want in
    0) [[ "$got" == "0: "*" i686 "* ]] ;;
    1) [[ "$got" == "1: "*" i686-vm "* ]] ;;
  esac || fail "the kernel says $want; after machine_legs, runs-i386.sh said, and the legs were: $got"

  # A run, ./test.sh's or .ci/run's: its set-up (a stand-in that notes what it got, and
  # fails, which ends the run there) starts with the run's answer.
  # shellcheck disable=SC2016 # the stand-in's own expansion
  printf '#!/bin/sh\necho "${AFK_RUNS_I386-unset}" >"%s/got"\nexit 1\n' "$BATS_TEST_TMPDIR" >"$repo/scripts/setup.sh"
  chmod +x "$repo/scripts/setup.sh"
  # the run, sourced | what it says when its set-up fails
  while IFS='|' read -r script said; do
    rm -f "$BATS_TEST_TMPDIR/got"
    # shellcheck disable=SC2016 # the inner shell's own expansions
    run bash -c '. "$1" && root_capable() { return 0; } && main' - "$repo/$script"
    assert_failure
    assert_line "$said"
    [[ "$(cat "$BATS_TEST_TMPDIR/got")" == "$want" ]] ||
      fail "$script's set-up got $(cat "$BATS_TEST_TMPDIR/got"); the kernel says $want"
  done <<'CASES'
test.sh|test: set-up failed
.ci/run|ci: set-up or the build of the product failed
CASES
}

@test "kernel: ./test.sh --legs with no binutils on PATH names this machine's legs; a bad answer, none" {
  local want leg legs=()
  want=$(kernel_answer)
  # This machine's legs, as the table has them: those of its kernel's answer.
  # shellcheck source=scripts/lib/legs.sh
  . "$repo/scripts/lib/legs.sh"
  for leg in "${all_legs[@]}"; do
    [[ "${leg_kernel[$leg]}" == "$( ((want == 0)) && echo no-i386 || echo i386)" ]] || legs+=("$leg")
  done
  no_binutils "$BATS_TEST_TMPDIR/bin"
  ! PATH=$BATS_TEST_TMPDIR/bin command -v as ld || fail "binutils on the test's PATH"
  run env PATH="$BATS_TEST_TMPDIR/bin" "$repo/test.sh" --legs
  assert_success
  assert_line "the legs of this machine: ${legs[*]}"
  refute_output --partial "could not tell"

  run env AFK_RUNS_I386=2 "$repo/test.sh" --legs
  assert_line "test: could not tell whether this kernel runs 32-bit programs"
  assert_line --partial "runs-i386: AFK_RUNS_I386 is '2'"
  refute_output --partial "the legs of this machine"
}
