# Sourced: Debian roots made by Debian's own mmdebstrap, for the bare base of the bare-root
# check and the roots kept between runs (the emulated machine's image, the Wine 10 root);
# and the zh_CN.UTF-8 locale, which this machine needs as well (scripts/setup.sh).
#
#   root_made SUITE ROOT LOG [PACKAGE...]
#                                      makes the folder ROOT: SUITE's minbase, from this
#                                      machine's Debian registry (debian_sources), with the
#                                      PACKAGEs (an :i386 one brings that architecture)
#                                      and, with them, the zh_CN.UTF-8 locale; output goes
#                                      to LOG, whose end is shown on failure
#   debian_sources SUITE               this machine's Debian archives for its own release
#                                      (bookworm, bookworm-updates, bookworm-security) as
#                                      one-line sources of SUITE's
#   zh_cn_locale_listed ROOT           enables zh_CN.UTF-8 in ROOT/etc/locale.gen (ROOT
#                                      empty for this machine); locale-gen makes it

# The tool's texts are code page 936; Wine takes its ANSI code page from the locale.
zh_cn_locale_listed() {
  local gen=$1/etc/locale.gen
  if grep -q '^# *zh_CN.UTF-8 UTF-8' "$gen" 2>/dev/null; then
    sed -i 's/^# *zh_CN.UTF-8 UTF-8/zh_CN.UTF-8 UTF-8/' "$gen"
  fi
  grep -qx 'zh_CN.UTF-8 UTF-8' "$gen" 2>/dev/null || echo 'zh_CN.UTF-8 UTF-8' >>"$gen"
}

debian_sources() {
  local suite=$1 ours
  ours=$(sed -n 's/^VERSION_CODENAME=//p' /etc/os-release | tr -d '"')
  # One line per archive and release, whatever architectures its indexes are for.
  # shellcheck disable=SC2016 # $(RELEASE) is apt's own field syntax, not the shell's
  apt-get indextargets --no-release-info --format '$(RELEASE) $(REPO_URI)' 'Identifier: Packages' |
    awk -v ours="$ours" -v suite="$suite" '
      $1 == ours || index($1, ours "-") == 1 { print "deb " $2 " " suite substr($1, length(ours) + 1) " main" }' |
    sort -u
}

# mmdebstrap takes the packages this machine has downloaded from its download folder,
# which the root sees while it installs, and what it downloads is added there after: it
# is told neither to insist on an empty folder nor to empty it. The root sees the folder
# through an overlay whose changes stay beside the root (ROOT.archives): apt locks the
# folder it downloads into, and this machine's own apt, or another root's, holding the
# folder itself, would fail the installation at once ("Could not get lock"). It runs in
# namespaces of its own (run_waited), so that what it mounts, and any process a
# package's script leaves running, end with it, however it ends. This machine's apt
# settings (index options, a proxy) are its apt's too; those of the container it may run
# in are not.
# fds_closed COMMAND...: runs COMMAND with no descriptor open but 0, 1 and 2. mmdebstrap
# gives apt the number of a pipe of its own for its hooks, which run under dash, and dash
# takes no descriptor past 9 ("Bad fd number"): with enough descriptors left open by the
# caller (a lock that flock holds for its command, say), the pipe's number is 10 or more
# and the installation fails at once.
fds_closed() {
  local fd
  for fd in /proc/"$BASHPID"/fd/*; do
    fd=${fd##*/}
    # The glob's own descriptor is gone by now; closing a closed one is no error.
    ((fd <= 2)) || eval "exec $fd>&-"
  done
  exec "$@"
}

root_made() {
  local suite=$1 root=$2 log=$3; shift 3
  local archs=amd64 options=() sources=() f status=0
  [[ " $* " != *:i386\ * ]] || archs=amd64,i386
  for f in /etc/apt/apt.conf.d/*; do
    case ${f##*/} in docker-*) ;; *) options+=(--aptopt="$f") ;; esac
  done
  if (($#)); then
    options+=(--include="$(IFS=,; echo "$*")"
      --customize-hook="$(declare -f zh_cn_locale_listed); zh_cn_locale_listed \"\$1\" && chroot \"\$1\" locale-gen")
  fi
  mapfile -t sources < <(debian_sources "$suite")
  if ((${#sources[@]} == 0)); then
    echo "root-install: FAILED: this machine's apt sources name no Debian archive (apt-get indextargets); set one up" >&2
    return 1
  fi
  # mmdebstrap's own temporary files (its keyring's folder) beside the root too, rather
  # than in /tmp: a maker killed with SIGKILL leaves them where the next maker, or the
  # sweep of work folders, removes what it left.
  mkdir -p "$root.archives/tmp"
  # shellcheck disable=SC2016 # the hooks' "$1" is the root, which mmdebstrap passes them
  run_waited fds_closed env TMPDIR="$root.archives/tmp" mmdebstrap --mode=root --variant=minbase --architectures="$archs" "${options[@]}" \
    --aptopt='DPkg::Lock::Timeout "600"' \
    --skip=download/empty --skip=essential/unlink --skip=cleanup/apt/cache \
    --setup-hook='mkdir -p "$1/var/cache/apt/archives" "$1.archives/upper" "$1.archives/work" &&
      mount -t overlay overlay -o "lowerdir=/var/cache/apt/archives,upperdir=$1.archives/upper,workdir=$1.archives/work" \
        "$1/var/cache/apt/archives"' \
    --customize-hook='umount "$1/var/cache/apt/archives"' \
    "$suite" "$root" "${sources[@]}" >"$log" 2>&1 || status=$?
  # What apt downloaded, whole (it renames a download into place once checked), for
  # the next root; a name this machine has already is the same file.
  if ((status == 0)); then
    for f in "$root.archives/upper"/*.deb; do
      [[ ! -f "$f" ]] || cp -n "$f" /var/cache/apt/archives/ || status=$?
    done
  fi
  rm -rf --one-file-system "$root.archives"
  if ((status != 0)); then
    tail -n 20 "$log" >&2
    echo "root-install: making a $suite root in $root failed (exit $status); the log's end is above" >&2
    return 1
  fi
}
