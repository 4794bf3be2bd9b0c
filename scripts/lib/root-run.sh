#!/usr/bin/env bash
# The run of scripts/in-root.sh inside the namespaces it made, as their first process;
# its arguments are in-root.sh's. Nothing else starts it: outside them, its mounts would
# outlive it.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=root-mounts.sh
. "$here/root-mounts.sh"

say() { echo "in-root: FAILED: $*" >&2; exit 1; }
overlay=() binds=()
while (($#)); do
  case $1 in
    --overlay) (($# >= 4)) || say "--overlay LOWER UPPER WORK"; overlay=("$2" "$3" "$4"); shift 4 ;;
    --bind) (($# >= 2)) || say "--bind FOLDER"; binds+=("$2"); shift 2 ;;
    *) break ;;
  esac
done
(($# >= 2)) || say "usage: scripts/in-root.sh [--overlay LOWER UPPER WORK] [--bind FOLDER]... ROOT COMMAND..."
root=$1; shift
[[ -d "$root" ]] || say "no folder $root"

# The root is a mount point of its own: a run inside that makes namespaces of its own
# (the bare root's ./test.sh) must make its "/" private, which only a mount point can be.
if ((${#overlay[@]})); then
  root_mount overlay "$root" -t overlay \
    -o "lowerdir=${overlay[0]},upperdir=${overlay[1]},workdir=${overlay[2]}" || say "mount failed: $root_mount_failed"
else
  root_mount "$root" "$root" --bind || say "mount failed: $root_mount_failed"
fi
for folder in ${binds[@]+"${binds[@]}"}; do
  root_mount "$folder" "$root$folder" --bind || say "mount failed: $root_mount_failed"
done
[[ -x "$root/usr/bin/env" ]] || say "$root holds no Debian root"
root_mount_system "$root" || say "mount failed: $root_mount_failed"
root_chroot "$root" "$@"
