# Sourced: installing Debian packages into a root by chroot, for the roots kept between
# runs (the emulated machine's image, the Wine 10 root); and the zh_CN.UTF-8 locale,
# which this machine needs as well (scripts/setup.sh). Needs root-mounts.sh and
# process.sh.
#
#   root_installed SUITE ROOT LOG PACKAGE...
#                                      SUITE's bare root (scripts/debian-base.sh)
#                                      unpacked into ROOT, its /proc, /sys, /dev and
#                                      the apt archive mounted (they stay, for the
#                                      caller's further steps), and root_install
#   root_install ROOT LOG PACKAGE...   installs the PACKAGEs (an :i386 one adds the
#                                      architecture first), then the locale; the root's
#                                      /proc, /sys, /dev and the apt archive must be
#                                      mounted; output goes to LOG, whose end is shown
#                                      on failure
#   zh_cn_locale_listed ROOT           enables zh_CN.UTF-8 in ROOT/etc/locale.gen (ROOT
#                                      empty for this machine); locale-gen makes it
#   root_install_abandon ROOT FOLDER   for a maker's EXIT trap: what runs inside ROOT
#                                      ends (an interrupted apt, a process a package
#                                      script left running would hold its mounts), and
#                                      so does what run_waited waits for; then ROOT's
#                                      mounts are undone and FOLDER, which holds it,
#                                      removed. Messages go to descriptor 5, the maker's
#                                      own standard error, since a signal may come while
#                                      its standard error goes to a log

# The tool's texts are code page 936; Wine takes its ANSI code page from the locale.
zh_cn_locale_listed() {
  local gen=$1/etc/locale.gen
  if grep -q '^# *zh_CN.UTF-8 UTF-8' "$gen" 2>/dev/null; then
    sed -i 's/^# *zh_CN.UTF-8 UTF-8/zh_CN.UTF-8 UTF-8/' "$gen"
  fi
  grep -qx 'zh_CN.UTF-8 UTF-8' "$gen" 2>/dev/null || echo 'zh_CN.UTF-8 UTF-8' >>"$gen"
}

root_install_abandon() {
  exec 2>&5
  root_end_processes "$1" || true
  run_waited_end
  root_discard "$1" "$2" || true
}

root_install_scripts=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

root_installed() {
  local suite=$1 root=$2 log=$3; shift 3
  "$root_install_scripts/debian-base.sh" unpack "$suite" "$root" ||
    { echo "root-install: FAILED: the bare $suite base could not be unpacked" >&2; return 1; }
  # Downloads only: packages fetched once are not fetched again.
  root_mount_system "$root" && root_mount_apt_cache "$root" ||
    { echo "root-install: FAILED: mount failed: $root_mount_failed" >&2; return 1; }
  root_install "$root" "$log" "$@"
}

root_install() {
  local root=$1 log=$2; shift 2
  local apt=(apt-get -o DPkg::Lock::Timeout=600) status=0
  # Nothing installed here may start a service on this machine.
  printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
  chmod +x "$root/usr/sbin/policy-rc.d"
  {
    if [[ " $* " == *:i386\ * ]]; then run_waited root_chroot "$root" dpkg --add-architecture i386; fi &&
      run_waited root_chroot "$root" "${apt[@]}" update -qq &&
      run_waited root_chroot "$root" "${apt[@]}" install -y -qq --no-install-recommends "$@" &&
      zh_cn_locale_listed "$root" &&
      run_waited root_chroot "$root" locale-gen
  } >"$log" 2>&1 || status=$?
  rm -f "$root/usr/sbin/policy-rc.d"
  if ((status != 0)); then
    tail -n 20 "$log" >&2
    echo "root-install: installing ${*} into $root failed (exit $status); the log's end is above" >&2
    return 1
  fi
  # The package lists would only make the root bigger; a run that installs updates them.
  rm -rf "$root/var/lib/apt/lists/"* "$root/var/cache/apt/"*.bin
}
