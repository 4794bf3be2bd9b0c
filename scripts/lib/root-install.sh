# Sourced: installing Debian packages into a root by chroot, for the roots kept between
# runs (the emulated machine's image, the Wine 10 root); and the zh_CN.UTF-8 locale,
# which this machine needs as well (scripts/setup.sh). Needs root-mounts.sh and
# process.sh.
#
#   root_install ROOT LOG PACKAGE...   installs the PACKAGEs (an :i386 one adds the
#                                      architecture first), then the locale; the root's
#                                      /proc, /sys, /dev and the apt archive must be
#                                      mounted; output goes to LOG, whose end is shown
#                                      on failure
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
