#!/usr/bin/env bats
# The shell of the work tree, checked by shellcheck with the tree's .shellcheckrc (bash,
# following the libraries each script sources, named from the tree's top). Any finding
# fails, naming its file and line; one that is no fault is disabled where it stands,
# with the reason beside it.

setup() {
  # shellcheck source=tests/harness/helpers.bash
  . "$BATS_TEST_DIRNAME/helpers.bash"
}

# shell_files: every shell file of the tree, relative to its top, build/ and .git/
# aside: by name (.sh, .bash, .bats) or by a first line that runs a shell.
shell_files() {
  local skip=(\( -path ./build -o -path ./.git \) -prune -o -type f)
  (cd "$repo_real" && {
    find . "${skip[@]}" \( -name '*.sh' -o -name '*.bash' -o -name '*.bats' \) -print
    find . "${skip[@]}" ! -name '*.sh' ! -name '*.bash' ! -name '*.bats' \
      -exec awk 'FNR == 1 && /^#!.*[/ ](ba)?sh([ \t]|$)/ { print FILENAME } { nextfile }' {} +
  } | sed 's|^\./||' | sort)
}

@test "lint: the shell files are found, each kind of them" {
  mapfile -t files < <(shell_files)
  # A library with no first line, a script named by its first line alone, a script, a
  # test file and its helpers.
  for file in scripts/lib/process.sh .ci/run test.sh tests/harness/lint.bats tests/harness/helpers.bash; do
    printf '%s\n' "${files[@]}" | grep -qxF "$file" || fail "$file is not among the shell files: ${files[*]}"
  done
  # And nothing else: no C++, no Python.
  ! printf '%s\n' "${files[@]}" | grep -vE '\.(sh|bash|bats)$|^\.ci/run$' || fail "not shell: ${files[*]}"
}

# lint_area N: shellcheck over the shell files of area N, two files at a time on
# each processor; fails with its findings. The areas split some 50 s of work (more on a
# busy machine, and the harness's files run side by side) well under each test's limit:
# 1, the scripts at the top, in .ci/ and scripts/; 2 and 3, the harness's own tests; 4,
# every other.
areas=('^[^/]*$|^\.ci/|^scripts/' '^tests/harness/[a-k]' '^tests/harness/[^a-k]')
lint_area() {
  command -v shellcheck >/dev/null || fail "shellcheck is not installed (scripts/setup.sh)"
  if (($1 <= ${#areas[@]})); then
    mapfile -t files < <(shell_files | grep -E "${areas[$1 - 1]}")
  else
    mapfile -t files < <(shell_files | grep -vE "$(IFS='|'; echo "${areas[*]}")")
  fi
  ((${#files[@]})) || fail "no shell files in area $1"
  local findings
  findings=$(cd "$repo_real" && printf '%s\n' "${files[@]}" | xargs -P "$(nproc)" -n 2 shellcheck -f gcc 2>&1) ||
    fail "shellcheck found (in ${files[*]}):
$findings"
}

@test "lint: shellcheck: the scripts at the top, in .ci/ and scripts/" { lint_area 1; }
@test "lint: shellcheck: the harness's own tests, a to k" { lint_area 2; }
@test "lint: shellcheck: the harness's own tests, from l" { lint_area 3; }
@test "lint: shellcheck: the other tests' scripts" { lint_area 4; }
