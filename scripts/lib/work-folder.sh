# Sourced: the folders a run makes and removes, named for the process that made them,
# so that a later run can tell a dead run's leftovers (a run killed with SIGKILL removes
# nothing) from a live run's: work folders in /var/tmp, and the kept folders and bases
# of /var/cache/quolmar-afk while they are being made (NAME.tmp.OWNER). What ran in them
# ran in namespaces that ended with it (scripts/in-root.sh): only files are left. Needs
# process.sh.
#
#   work_folder KIND   makes /var/tmp/quolmar-KIND.OWNER.XXXXXX and prints its path,
#                      OWNER being this script's process_id, or, in a run contained
#                      in namespaces of its own, the run's (AFK_RUN_OWNER, run-lock.sh)
#   work_tmp PATH      prints PATH.tmp.OWNER, the name to make PATH under
#   work_sweep         removes every such folder or file whose owner is gone (never
#                      crossing into another file system)
#
# work_base and kept_cache (kept.sh's, the same folder) are where the sweep looks; the
# harness's tests point them at folders of their own.
work_base=/var/tmp
kept_cache=/var/cache/quolmar-afk

work_folder() {
  mktemp -d "$work_base/quolmar-$1.$(work_owner).XXXXXX"
}

work_tmp() {
  echo "$1.tmp.$(work_owner)"
}

work_owner() {
  if [[ -n "${AFK_RUN_OWNER:-}" ]]; then echo "$AFK_RUN_OWNER"; else process_id $$; fi
}

work_sweep() {
  local path field owner status=0
  for path in "$work_base"/quolmar-* "$kept_cache"/*.tmp.*; do
    [[ -e "$path" ]] || continue
    owner=''
    for field in ${path//./ }; do
      [[ ! "$field" =~ ^[0-9]+-[0-9]+$ ]] || owner=$field
    done
    # One not named for its owner is no run's of this kind: left alone.
    { [[ -n "$owner" ]] && ! process_live "$owner"; } || continue
    echo "work-folder: removing $path, left by a run that has ended" >&2
    rm -rf --one-file-system "$path" || status=1
  done
  return "$status"
}
