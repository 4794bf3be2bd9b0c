# Sourced: running programs inside a Debian root by chroot (the bare-root check, the
# emulated machine's image, the Wine 10 root): whether this machine lets us, the mounts
# a root needs and their undoing, with the processes that would hold them ended first,
# and a clean environment to run them with.
#
#   root_capable                            whether this machine can: root, a probe
#                                           mount (tmpfs and overlay), chroot, and a
#                                           mount and PID namespace; where not,
#                                           root_incapable says why
#   root_mount WHAT TARGET [MOUNT-ARGS...]  mounts (fails quietly: the caller says what
#                                           it means)
#   root_mount_system ROOT                  /proc, /sys and /dev, as the root's own
#   root_mount_apt_cache ROOT               this machine's downloaded packages, so that
#                                           nothing fetched once is fetched again
#   root_end_processes ROOT                 ends every process inside ROOT (or a root
#                                           nested in it)
#   root_release ROOT                       root_end_processes, then unmounts
#                                           everything mounted under ROOT, deepest
#                                           first; fails when something stays mounted
#   root_discard ROOT FOLDER                root_release, then FOLDER removed
#   root_chroot ROOT COMMAND...             COMMAND run inside, in root_env
#   root_in_use FOLDER                      whether a process or a mount uses FOLDER
#
# A failed mount sets root_mount_failed to "WHAT on TARGET".
root_mount_failed=''
root_incapable=''

# Decided before a run starts anything: after this, a refused mount is a failure.
root_capable() {
  local probe status=0
  root_incapable=''
  [[ $(id -u) -eq 0 ]] || { root_incapable="not root (chroot and mount need it)"; return 1; }
  probe=$(mktemp -d /tmp/quolmar-probe.XXXXXX) || { root_incapable="no temporary folder"; return 1; }
  mkdir -p "$probe/t"
  if ! mount -t tmpfs probe "$probe/t" 2>/dev/null; then
    root_incapable="the kernel refuses a mount"
  else
    mkdir -p "$probe/t/lower" "$probe/t/upper" "$probe/t/work" "$probe/t/root"
    if ! mount -t overlay probe -o "lowerdir=$probe/t/lower,upperdir=$probe/t/upper,workdir=$probe/t/work" \
      "$probe/t/root" 2>/dev/null; then
      root_incapable="the kernel refuses an overlay mount"
    else
      umount "$probe/t/root"
    fi
    umount "$probe/t"
  fi
  [[ -n "$root_incapable" ]] || chroot / /bin/true 2>/dev/null || root_incapable="the kernel refuses chroot"
  # The runs in a root have namespaces of their own (scripts/in-root.sh).
  [[ -n "$root_incapable" ]] || unshare --mount --propagation private --pid --fork --kill-child /bin/true 2>/dev/null ||
    root_incapable="the kernel refuses a mount or PID namespace"
  rmdir "$probe/t" "$probe" 2>/dev/null || status=1
  [[ -z "$root_incapable" ]] && return "$status"
  return 1
}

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

# root_discard ROOT FOLDER: root_release ROOT, then removes FOLDER, which holds it; where
# something stayed mounted, FOLDER is left in place, and said to be: /dev and /sys there
# are this machine's own.
root_discard() {
  if root_release "$1"; then
    rm -rf --one-file-system "$2"
  else
    echo "root-mounts: left $2 in place" >&2
    return 1
  fi
}

# root_in_use FOLDER: a process has a file open there, or its working folder or its root;
# or a mount is there or names it (an overlay's lower layer).
root_in_use() {
  local folder=$1
  [[ -z "$(find /proc/[0-9]*/root /proc/[0-9]*/cwd /proc/[0-9]*/fd -maxdepth 1 \
    \( -lname "$folder" -o -lname "$folder/*" \) -print -quit 2>/dev/null)" ]] || return 0
  findmnt -rn -o TARGET,OPTIONS | awk -v f="$folder" '
    index($1, f) == 1 || index($2, "=" f "/") || index($2, "=" f ",") || index($2, "=" f ":") { found = 1 }
    END { exit !found }'
}
