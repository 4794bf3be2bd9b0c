# Loaded by every test file of the harness's own tests: bats-support and bats-assert
# (scripts/setup.sh installs them), and copies of the work tree's scripts to run in.
# A test works on copies in its own temporary folder: this tree's build/ may be in use
# by a run of ./test.sh (the harness leg runs inside one), and the machine's kept folders
# and work folders are never touched.
bats_load_library bats-support
bats_load_library bats-assert

repo_real=$(cd "$BATS_TEST_DIRNAME/../.." && pwd)
. "$repo_real/scripts/lib/process.sh"
. "$repo_real/scripts/lib/poll.sh"

# copy_repo PATH...: copies the work tree's PATHs (files, or folders whole) into a
# tree of the test's own, and sets repo to it.
copy_repo() {
  local path
  repo=$BATS_TEST_TMPDIR/repo
  for path in "$@"; do
    mkdir -p "$repo/$(dirname "$path")"
    cp -pR "$repo_real/$path" "$repo/$path"
  done
}

# stub NAME [EXIT]: puts a program NAME first on PATH that only exits with EXIT (1).
stub() {
  mkdir -p "$BATS_TEST_TMPDIR/bin"
  printf '#!/bin/sh\nexit %s\n' "${2:-1}" >"$BATS_TEST_TMPDIR/bin/$1"
  chmod +x "$BATS_TEST_TMPDIR/bin/$1"
  [[ ":$PATH:" == *":$BATS_TEST_TMPDIR/bin:"* ]] || PATH=$BATS_TEST_TMPDIR/bin:$PATH
}

# edit FILE SED-SCRIPT: edits FILE in place with sed, and fails unless that changed it:
# an edit that silently matched nothing would make a test of "no change" pass for nothing.
edit() {
  local file=$1 before
  before=$(cat "$file")
  sed -i -e "$2" "$file"
  if [[ "$(cat "$file")" == "$before" ]]; then
    echo "edit: '$2' changed nothing in $file" >&2
    return 1
  fi
}

# end_pid PID: ends a process this test started, and waits (up to 10 s) until it has gone.
end_pid() {
  local pid=$1 id
  id=$(process_id "$pid") || return 0
  kill -TERM "$pid" 2>/dev/null || true
  poll 10 process_gone "$id" || { kill -KILL "$pid" 2>/dev/null || true; }
}
