#!/usr/bin/env bats
# The developers' notes (README.md's part for developers, docs/*.md) against the tree,
# by tests/harness/check_docs.py: every file, folder, script and log they name is in the
# tree or written by the code, every AFK_ variable they name is used, and every table or
# list of legs they hold is tests/legs/legs.txt's. It fails naming the page, the line
# and the name.

setup() {
  # shellcheck source=tests/harness/helpers.bash
  . "$BATS_TEST_DIRNAME/helpers.bash"
}

# docs_tree: a copy of the work tree's files (tracked, or not ignored), in a git work tree
# of the test's own, as the check lists a tree's files with git; sets repo to it.
docs_tree() {
  local file listed=() there=()
  repo=$BATS_TEST_TMPDIR/repo
  mkdir -p "$repo"
  mapfile -d '' listed < <(git -C "$repo_real" ls-files -z --cached --others --exclude-standard)
  for file in "${listed[@]}"; do
    # A file deleted but not yet removed from the index is not in the tree.
    [[ ! -f "$repo_real/$file" ]] || there+=("$file")
  done
  ((${#there[@]})) || fail "git lists no files in $repo_real"
  (cd "$repo_real" && cp --parents -t "$repo" "${there[@]}")
  git -C "$repo" init -q
}

@test "docs: the notes name only what is there, and list the legs as legs.txt has them" {
  run "$repo_real/tests/harness/check_docs.py" "$repo_real"
  assert_success
  assert_output ''
}

@test "docs: a stale name, a variable no code uses, a leg list that is not legs.txt's: each fails, naming page, line and name" {
  local case file script page at name why line cases=() expected=() want
  docs_tree
  # Each edit, of a page or of what a page names, and what the check must say of it: the
  # page, a line of it (the first that the regular expression AT matches, once every edit
  # is made), the name and why. A row with no edit is one more thing its edit above must
  # make the check say.
  # FILE|SED-SCRIPT|PAGE|AT|NAME|WHY
  mapfile -t cases <<'CASES'
docs/logs.md|s#For `fuzz`,$#For `fuzz`, `build/leg-fuzz.log`,#|docs/logs.md|build/leg-fuzz\.log|build/leg-fuzz.log|neither in the tree nor written by the code
docs/logs.md|s#`build/wine-session.log`, or$#`build/wine-session.log` (`build/wine-session-i686.log` for `i686`), or#|docs/logs.md|wine-session-i686|build/wine-session-i686.log|neither in the tree nor written by the code
docs/emulated-machine.md|s#, `build/ctest-i686-vm.log`, and$#, `build/leg-i686-vm.log`, and#|docs/emulated-machine.md|leg-i686-vm|build/leg-i686-vm.log|neither in the tree nor written by the code
README.md|s#^    tests/vm/run.sh --env#    tests/vm/run-vm.sh --env#|README.md|run-vm\.sh|tests/vm/run-vm.sh|not in the tree
README.md|s#^log: docs/logs.md#log: docs/log.md#|README.md|^log: docs/log\.md|docs/log.md|not in the tree
docs/time-limits.md|/^. .AFK_HARNESS_TIMEOUT/s#AFK_HARNESS_TIMEOUT#AFK_HARNESS_LIMIT#|docs/time-limits.md|AFK_HARNESS_LIMIT|AFK_HARNESS_LIMIT|no code uses it
run.sh|s#build/key-record.txt#build/keys-pressed.txt#|docs/logs.md|key-record|build/key-record.txt|neither in the tree nor written by the code
README.md|/^. .fuzz. . the rate/d|README.md|^. leg . what .$|fuzz|a leg of tests/legs/legs.txt that this table of legs lacks
tests/legs/legs.txt|/^harness /a x86_64-c any timed C.UTF-8 - - 1800 ctest wine_x86_64 tee_ctest LOG REPORT -L TESTS|README.md|^. leg . what .$|x86_64-c|a leg of tests/legs/legs.txt that this table of legs lacks
||docs/legs.md|^. Leg . What it runs .$|x86_64-c|a leg of tests/legs/legs.txt that this table of legs lacks
docs/legs.md|s#^- Which legs a machine has#- `native fuzz harness x86_64 i686-vm x86_64-wine10`: which legs a machine has#|docs/legs.md|^- .native fuzz|native fuzz harness x86_64 i686-vm x86_64-wine10|neither every leg of tests/legs/legs.txt nor a machine's
docs/legs.md|s#such as `x86_64+x86_64-wine10`#such as `x86_64+x86_64-wine11`#|docs/legs.md|x86_64-wine11|x86_64-wine11|not a leg of tests/legs/legs.txt (in x86_64+x86_64-wine11)
CASES
  for case in "${cases[@]}"; do
    IFS='|' read -r file script _ <<<"$case"
    [[ -z "$file" ]] || edit "$repo/$file" "$script"
  done
  for case in "${cases[@]}"; do
    IFS='|' read -r _ _ page at name why <<<"$case"
    line=$(grep -nE -m 1 -- "$at" "$repo/$page" | cut -d: -f1)
    [[ -n "$line" ]] || fail "no line of $page matches $at"
    expected+=("$page:$line: $name: $why")
  done
  run "$repo/tests/harness/check_docs.py" "$repo"
  assert_failure 1
  # Each fault said, and nothing else.
  for want in "${expected[@]}"; do
    assert_line --partial "$want"
  done
  ((${#lines[@]} == ${#expected[@]})) || fail "${#lines[@]} faults said, ${#expected[@]} expected"
}
