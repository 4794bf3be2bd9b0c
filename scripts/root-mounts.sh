# Sourced: the mounts that a Debian root needs to run programs by chroot, and their
# undoing, with the processes that would hold them ended first.
#
#   root_mount WHAT TARGET [MOUNT-ARGS...]  mounts (fails quietly: the caller says what
#                                           it means)
#   root_mount_system ROOT                  /proc, /sys and /dev, as the root's own
#   root_mount_apt_cache ROOT               this machine's downloaded packages, so that
#                                           nothing fetched once is fetched again
#   root_release ROOT                       ends every process inside ROOT (or a root
#                                           nested in it), then unmounts everything
#                                           mounted under it, deepest first; fails when
#                                           something stays mounted
#
# A failed mount sets root_mount_failed to "WHAT on TARGET".
root_mount_failed=''

root_mount() {
  local what=$1 target=$2; shift 2
  mkdir -p "$target" && mount "$@" "$what" "$target" || { root_mount_failed="$what on $target"; return 1; }
}

root_mount_system() {
  local root=$1
  root_mount proc "$root/proc" -t proc &&
    root_mount /sys "$root/sys" --rbind && mount --make-rslave "$root/sys" &&
    root_mount /dev "$root/dev" --rbind && mount --make-rslave "$root/dev"
}

root_mount_apt_cache() {
  root_mount /var/cache/apt/archives "$1/var/cache/apt/archives" --bind
}

# Round after round: an interrupted package script, or a Wine server that outlives its
# last program, may be starting new processes while the last round's go.
root_end_processes() {
  local root=$1 round dir target pids=()
  for round in 1 2 3 4 5 6 7 8 9 10; do
    pids=()
    for dir in /proc/[0-9]*; do
      target=$(readlink "$dir/root" 2>/dev/null) || continue
      [[ "$target" == "$root" || "$target" == "$root"/* ]] && pids+=("${dir#/proc/}")
    done
    ((${#pids[@]})) || return 0
    kill -KILL "${pids[@]}" 2>/dev/null || true
    sleep 0.2
  done
  echo "root-mounts: processes still running inside $root: ${pids[*]}" >&2
  return 1
}

# root_mounted ROOT: the mount points at ROOT and under it, deepest first.
root_mounted() {
  findmnt -rn -o TARGET | awk -v r="$1" '$0 == r || index($0, r "/") == 1' | sort -r
}

root_release() {
  local root=$1 target
  root_end_processes "$root" || true
  # Everything mounted there, not only what this script mounted: a run inside may have
  # mounted a root of its own and been killed before it could undo it.
  for target in $(root_mounted "$root"); do
    umount "$target" 2>/dev/null || umount -R "$target" 2>/dev/null || umount -l "$target" ||
      echo "root-mounts: could not unmount $target" >&2
  done
  if [[ -n "$(root_mounted "$root")" ]]; then
    echo "root-mounts: still mounted under $root" >&2
    return 1
  fi
}

# root_chroot ROOT COMMAND...: runs COMMAND inside ROOT with root_env, a clean
# environment of its own (none of this machine's settings, which may name things the
# root does not have).
root_env=(/usr/bin/env -i HOME=/root TERM=dumb LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive
  PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin)
root_chroot() {
  local root=$1; shift
  chroot "$root" "${root_env[@]}" "$@"
}
