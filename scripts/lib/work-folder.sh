# Sourced: the scratch folders a run makes in /var/tmp, and the names the makers of
# /var/cache/quolmar-afk make under. A work folder is held, by a lock on the folder
# itself, for as long as the run that made it and anything it started live: the kernel
# lets go of a lock when the last process holding it ends, SIGKILL included, and a lock
# reads the same from every PID and mount namespace. So a later run, wherever it runs,
# tells an ended run's leftovers (a run killed with SIGKILL removes nothing) from a live
# run's. What ran in them ran in namespaces that ended with it (scripts/in-root.sh): only
# files are left.
#
#   work_folder KIND   makes /var/tmp/quolmar-KIND.XXXXXX, holds it for as long as this
#                      shell and what it starts live, and sets work to its path
#   work_remove        ends the hold of this shell and removes work once nothing else
#                      holds it (what this shell started: waits up to 60 s), for an EXIT
#                      trap; fails, leaving it to a later sweep, when something still does
#   work_tmp PATH      prints PATH.tmp, the name a maker makes PATH under while it holds
#                      its maker's lock (kept.sh, debian-base.sh); what an ended maker
#                      left there is the next maker's to remove, under that same lock,
#                      and nobody else's
#   work_sweep         removes every work folder that nothing holds (never crossing into
#                      another file system)
#
# work_base is where the folders are; the harness's tests point it at a folder of their own.
work_base=/var/tmp
work='' work_fd=''

work_folder() {
  while :; do
    work=$(mktemp -d "$work_base/quolmar-$1.XXXXXX") || return 1
    exec {work_fd}<"$work"
    # A sweep may have found it before the lock was taken, and removed it.
    if flock -n "$work_fd" && [[ "$work" -ef "/proc/self/fd/$work_fd" ]]; then return 0; fi
    exec {work_fd}<&-
  done
}

work_remove() {
  [[ -n "$work_fd" ]] || return 0
  exec {work_fd}<&-
  work_fd=''
  work_take "$work" 60 || { echo "work-folder: $work is still held; left for a later sweep" >&2; return 1; }
}

# work_take FOLDER SECONDS: removes FOLDER once its lock is free, waiting up to SECONDS;
# fails with 1 while something holds it, 2 when it could not be removed.
work_take() (
  local fd
  exec {fd}<"$1" || exit 0
  flock -w "$2" "$fd" || exit 1
  echo "work-folder: removing $1" >&2
  rm -rf --one-file-system "$1" || exit 2
)

work_tmp() {
  echo "$1.tmp"
}

# Only the names work_folder makes: a folder of another kind (or one made before they
# were held, named for its maker's process) is left alone.
work_sweep() {
  local path status=0
  for path in "$work_base"/quolmar-*; do
    [[ "${path##*/}" =~ ^quolmar-[a-z0-9]+\.[A-Za-z0-9]{6}$ && -d "$path" ]] || continue
    work_take "$path" 0 || (($? == 1)) || status=1
  done
  return "$status"
}
