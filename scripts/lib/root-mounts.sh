# Sourced: running programs inside a Debian root (the bare-root check, the kept roots):
# whether this machine lets us, the mounts a root needs, and a clean environment to run
# its programs in. The mounts are made in a mount namespace of a run's own
# (scripts/in-root.sh), which the kernel drops with the run: none is for a later run to undo.
# Needs process.sh.
#
#   root_capable                            whether this machine can: root, a mount
#                                           and PID namespace, a probe mount there
#                                           (tmpfs and overlay), chroot; where not,
#                                           root_incapable says why
#   root_mount WHAT TARGET [MOUNT-ARGS...]  mounts (fails quietly: the caller says what
#                                           it means)
#   root_mount_system ROOT                  /proc, /sys and /dev, as the root's own
#   root_chroot ROOT COMMAND...             COMMAND run inside, in root_env
#   root_in_use FOLDER                      whether a process or a mount uses FOLDER
#
# A failed mount sets root_mount_failed to "WHAT on TARGET".
root_mount_failed=''
root_incapable=''

# Decided before a run starts anything: after this, a refused mount is a failure.
# shellcheck disable=SC2034 # root_incapable is the callers' to read
root_capable() {
  local status=0
  root_incapable=''
  [[ $(id -u) -eq 0 ]] || { root_incapable="not root (chroot and mount need it)"; return 1; }
  # The probe runs as the runs in a root do, in namespaces of its own (own_ns, process.sh),
  # which tries those too: the kernel drops its mounts with it, however it ends, and its
  # folders are on a tmpfs of its own over /tmp there, so nothing of it is left on this
  # machine's disks either.
  # shellcheck disable=SC2154,SC2016 # process.sh's own_ns, which the callers source first; sh's own words
  "${own_ns[@]}" "$BASHPID" /bin/sh -c '
    mount -t tmpfs probe /tmp || exit 11
    mkdir /tmp/lower /tmp/upper /tmp/work /tmp/root
    mount -t overlay probe -o lowerdir=/tmp/lower,upperdir=/tmp/upper,workdir=/tmp/work /tmp/root || exit 12
    chroot / /bin/true || exit 13' 2>/dev/null || status=$?
  case $status in
    0) return 0 ;;
    11) root_incapable="the kernel refuses a mount" ;;
    12) root_incapable="the kernel refuses an overlay mount" ;;
    13) root_incapable="the kernel refuses chroot" ;;
    *) root_incapable="the kernel refuses a mount or PID namespace" ;;
  esac
  return 1
}

root_mount() {
  local what=$1 target=$2; shift 2
  # shellcheck disable=SC2034 # root_mount_failed is the callers' to read (in-root.sh)
  { mkdir -p "$target" && mount "$@" "$what" "$target"; } || { root_mount_failed="$what on $target"; return 1; }
}

root_mount_system() {
  local root=$1
  root_mount proc "$root/proc" -t proc &&
    root_mount /sys "$root/sys" --rbind && mount --make-rslave "$root/sys" &&
    root_mount /dev "$root/dev" --rbind && mount --make-rslave "$root/dev"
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
