#!/usr/bin/env bash
# Makes, or finds kept, the emulated machine that runs the i686 leg where this kernel
# runs no 32-bit programs: a Debian 12 root with Wine's 32-bit half, as an ext4 image
# with its own kernel and initramfs, and a Wine prefix made inside it once.
#
# Usage (as root): tests/vm/make-image.sh
# Prints the image's folder: /var/cache/quolmar-afk/vm-KEY/ with root.img, vmlinuz,
# initrd.img and manifest.txt.
# Exit: 0 made or found; 1 failed; 3 where this machine cannot make one (not root, no
# emulator, debootstrap or mount refused), said on stderr and, in place of the path,
# on stdout.
#
# KEY is a hash of what goes in: the package list below and the scripts that make the
# image and its Wine prefix (this one, guest-init.sh, boot.sh, tests/wine/session.sh,
# scripts/debian-base.sh, scripts/root-mounts.sh). A change to any of them makes a new image; the others are
# removed. The image is built in a folder named *.tmp.PID and renamed only when it is
# complete and checked, so an interrupted or failed build is never taken for one.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
# shellcheck source=../../scripts/root-mounts.sh
. "$repo/scripts/root-mounts.sh"
# Where the guest keeps its Wine prefix, inside the image.
guest_prefix=/var/lib/quolmar-afk/wineprefix

# What the guest needs: its kernel (whose initramfs has the virtio drivers), Wine with
# both halves, a display, the locale and fonts that tests/wine/session.sh sets up, and
# ctest to run the leg from the build tree's own test lists.
packages=(
  linux-image-amd64
  wine wine64 wine32:i386
  xvfb
  locales fonts-wqy-microhei fonts-wqy-zenhei fonts-wine
  cmake
)

exec 5>&2
say() { echo "vm-image: $*" >&2; }
# The reason goes to stdout too, where the path would have: the caller reports it.
not_run() { say "$*"; echo "$*"; exit 3; }
die() { say "FAILED: $*"; exit 1; }

[[ $(id -u) -eq 0 ]] || not_run "needs root (chroot, mount)"
for tool in qemu-system-x86_64 mke2fs debugfs e2fsck; do
  command -v "$tool" >/dev/null || not_run "$tool is not installed (scripts/setup.sh)"
done

key=$( {
  printf '%s\n' "${packages[@]}" "$guest_prefix"
  cat "$here/make-image.sh" "$here/guest-init.sh" "$here/boot.sh" \
    "$repo/tests/wine/session.sh" "$repo/scripts/debian-base.sh" "$repo/scripts/root-mounts.sh"
} | sha256sum | cut -c1-16)
if root_kept vm "$key" 2400; then
  echo "$root_kept_final"
  exit 0
fi
final=$root_kept_final

t0=$SECONDS
tmp=$final.tmp.$$
work=$(mktemp -d /var/tmp/quolmar-vm.XXXXXX)
root=$work/root
child=''
# bg COMMAND...: run it and wait, so that a signal to this script is taken at once
# (bash holds a trap until a foreground command ends) and the command is ended too.
bg() {
  "$@" &
  child=$!
  local status=0
  wait "$child" || status=$?
  child=''
  return "$status"
}
cleanup() {
  # A signal may come while a command's output goes to a log; what is said here goes
  # where this script's own messages go.
  exec 2>&5
  # Whatever runs inside the root goes first: an interrupted apt, or a process the
  # package scripts left running, would hold its mounts; and the shell that waits for
  # apt takes its own signal only once apt has ended.
  root_end_processes "$root" || true
  if [[ -n "$child" ]]; then
    kill -TERM "$child" 2>/dev/null || true
    wait "$child" 2>/dev/null || true
  fi
  root_discard "$root" "$work" || true
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

# ---- the root
base_status=0
"$repo/scripts/debian-base.sh" unpack bookworm "$root" || base_status=$?
case $base_status in
  0) ;;
  3) not_run "no bare Debian root could be made here" ;;
  *) die "the bare Debian base could not be unpacked" ;;
esac
say "building the emulated machine's image $final (once; about ten minutes)"
# Downloads only: packages fetched once are not fetched again.
root_mount_system "$root" && root_mount_apt_cache "$root" || not_run "mount refused: $root_mount_failed"

in_root() { root_chroot "$root" "$@"; }
# Nothing installed here may start a service on this machine.
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod +x "$root/usr/sbin/policy-rc.d"
log=$work/apt.log
{
  bg in_root dpkg --add-architecture i386 &&
    bg in_root apt-get -o DPkg::Lock::Timeout=600 update -qq &&
    bg in_root apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${packages[@]}"
} >"$log" 2>&1 || { tail -n 20 "$log" >&2; die "installing the guest's packages failed"; }

# The tool's texts are code page 936; Wine takes its ANSI code page from the locale.
sed -i 's/^# *zh_CN.UTF-8 UTF-8/zh_CN.UTF-8 UTF-8/' "$root/etc/locale.gen"
grep -qx 'zh_CN.UTF-8 UTF-8' "$root/etc/locale.gen" || echo 'zh_CN.UTF-8 UTF-8' >>"$root/etc/locale.gen"
in_root locale-gen >>"$log" 2>&1 || { tail -n 5 "$log" >&2; die "locale-gen failed"; }
root_release "$root" || die "the root's mounts could not be undone"

rm -f "$root/usr/sbin/policy-rc.d"
rm -rf "$root/var/lib/apt/lists/"* "$root/var/cache/apt/"*.bin
install -m 0755 "$here/guest-init.sh" "$root/usr/local/sbin/afk-guest-init"

mkdir -p "$tmp"
kernels=("$root"/boot/vmlinuz-*)
((${#kernels[@]} == 1)) && [[ -f "${kernels[0]}" ]] || die "expected one kernel in the root: ${kernels[*]}"
version=${kernels[0]##*/vmlinuz-}
cp "${kernels[0]}" "$tmp/vmlinuz"
cp "$root/boot/initrd.img-$version" "$tmp/initrd.img" || die "no initramfs for $version"

# Room for the Wine prefix and for what runs write (they write to a throw-away layer,
# but the file system must have the space).
used_mb=$(du -sm "$root" | cut -f1)
size_mb=$((used_mb + 3072))
bg mke2fs -q -t ext4 -L quolmar-vm -d "$root" "$tmp/root.img" "${size_mb}M" >/dev/null || die "mke2fs failed"
rm -rf "$root"
say "root file system made ($used_mb MiB used, $size_mb MiB image) after $((SECONDS - t0)) s"

# ---- the Wine prefix, made once inside the image by the same tests/wine/session.sh
# that makes the host's, so runs skip its set-up (over a minute under emulation).
stage=$work/stage
mkdir -p "$stage/.afk-vm" "$stage/tests/wine"
cp "$repo/tests/wine/session.sh" "$stage/tests/wine/"
printf '%s\n' "$repo" >"$stage/.afk-vm/repo"
cat >"$stage/.afk-vm/job.sh" <<EOF
set -eu
export AFK_WINE_PREFIX=$guest_prefix
tests/wine/session.sh start
tests/wine/session.sh stop
test -f $guest_prefix/.afk-prefix-ready
EOF
boot_status=0
bg "$here/boot.sh" "$tmp" "$stage" "$work/out" "$work/console.log" 1200 --writable >&2 || boot_status=$?
if ((boot_status != 0)) || [[ "$(cat "$work/out/status" 2>/dev/null)" != 0 ]]; then
  tail -n 30 "$work/console.log" >&2 || true
  die "making the Wine prefix inside the image failed"
fi
# The guest unmounted its root before powering off; a check proves it is whole.
e2fsck -fp "$tmp/root.img" >"$work/fsck.log" 2>&1 || (($? == 1)) ||
  { cat "$work/fsck.log" >&2; die "the image's file system is damaged"; }
debugfs -R "stat $guest_prefix/.afk-prefix-ready" "$tmp/root.img" 2>&1 | grep -q '^Inode:' ||
  die "the image holds no complete Wine prefix"

{
  echo "key: $key"
  echo "made: $(date -u +%FT%TZ) in $((SECONDS - t0)) s"
  echo "kernel: $version"
  echo "packages: ${packages[*]}"
  echo "root: $used_mb MiB used, $size_mb MiB image"
  echo "wine prefix: $guest_prefix"
} >"$tmp/manifest.txt"
mv -T "$tmp" "$final"
say "image ready in $((SECONDS - t0)) s: $final ($(du -sh "$final" | cut -f1) on disk)"
echo "$final"
