#!/usr/bin/env bash
# Makes, or finds kept, the emulated machine that runs the i686 leg where this kernel
# runs no 32-bit programs: a Debian 12 root with Wine's 32-bit half, as an ext4 image
# with its own kernel and initramfs, and a Wine prefix made inside it once.
#
# Usage (as root, on a machine where root_capable holds): tests/vm/make-image.sh
# Prints the kept folder: /var/cache/quolmar-afk/vm-KEY/ with root.img, vmlinuz,
# initrd.img and manifest.txt.
#        tests/vm/make-image.sh --key    prints KEY only, and makes nothing
# Exit: 0 made or found; 1 failed, said on stderr with the end of the step's log.
#
# KEY is a hash of what goes in (image_recipe): the package list, the code below that
# makes the image and what it calls (kept_code), the guest's job (guest-init.sh), and
# what its Wine prefix is made from (tests/wine/session.sh prefix-key), comments aside. A
# change to any of them makes a new image, and the old ones are removed once no run uses
# them; a comment does not. The image is made in a folder named *.tmp, under the maker's
# lock, and renamed only once complete and checked, so an interrupted or failed build is
# never taken for one.
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd) here=$repo/tests/vm
maker_who=vm-image
# shellcheck source=scripts/lib/maker.sh
. "$repo/scripts/lib/maker.sh"
maker_tools+=(qemu-system-x86_64 mke2fs debugfs e2fsck)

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

# make_image ROOT FOLDER: the installed ROOT becomes FOLDER's kernel, initramfs and
# image; then the image is booted once to make its Wine prefix. Sets version (the
# kernel's) and sizes, for the manifest.
make_image() {
  local root=$1 folder=$2 kernels used_mb size_mb job boot_status=0
  install -m 0755 "$here/guest-init.sh" "$root/usr/local/sbin/afk-guest-init"
  kernels=("$root"/boot/vmlinuz-*)
  # shellcheck disable=SC2015 # not one kernel, or none there: either is the fault named
  ((${#kernels[@]} == 1)) && [[ -f "${kernels[0]}" ]] || die "expected one kernel in the root: ${kernels[*]}"
  version=${kernels[0]##*/vmlinuz-}
  cp "${kernels[0]}" "$folder/vmlinuz"
  cp "$root/boot/initrd.img-$version" "$folder/initrd.img" || die "no initramfs for $version"
  # Room for the Wine prefix and for what runs write (they write to a throw-away layer,
  # but the file system must have the space).
  used_mb=$(du -sm "$root" | cut -f1)
  size_mb=$((used_mb + 3072))
  run_waited mke2fs -q -t ext4 -L quolmar-vm -d "$root" "$folder/root.img" "${size_mb}M" >/dev/null ||
    die "mke2fs failed"
  rm -rf "$root"
  say "root file system made ($used_mb MiB used, $size_mb MiB image)"

  # The Wine prefix, made once inside the image by the same tests/wine/session.sh that
  # makes this machine's, so runs skip its set-up (over a minute under emulation).
  job=$work/job
  mkdir -p "$job/.afk-vm"
  mkdir -p "$job/tests/wine" "$job/scripts/lib"
  cp "$repo/tests/wine/session.sh" "$repo/tests/wine/make_gui_font.py" "$job/tests/wine/"
  cp "$repo"/scripts/lib/*.sh "$job/scripts/lib/"
  # The prefix's GUI font, made here: the guest has no Python.
  /usr/bin/python3 "$repo/tests/wine/make_gui_font.py" "$job/gui-font" || die "making the GUI font failed"
  printf '%s\n' "$repo" >"$job/.afk-vm/repo"
  cat >"$job/.afk-vm/job.sh" <<JOB
set -eu
export AFK_WINE_PREFIX=$kept_prefix
export AFK_GUI_FONT_DIR=\$PWD/gui-font
tests/wine/session.sh start
tests/wine/session.sh stop
test -f $kept_prefix/.afk-prefix-ready
JOB
  run_waited "$here/boot.sh" "$folder" "$job" "$work/out" "$work/console.log" 1200 --writable >&2 || boot_status=$?
  if ((boot_status != 0)) || [[ "$(cat "$work/out/status" 2>/dev/null)" != 0 ]]; then
    tail -n 30 "$work/console.log" >&2 || true
    die "making the Wine prefix inside the image failed"
  fi
  # The guest unmounted its root before powering off; a check proves it is whole.
  e2fsck -fp "$folder/root.img" >"$work/fsck.log" 2>&1 || (($? == 1)) ||
    { cat "$work/fsck.log" >&2; die "the image's file system is damaged"; }
  debugfs -R "stat $kept_prefix/.afk-prefix-ready" "$folder/root.img" 2>&1 | grep -q '^Inode:' ||
    die "the image holds no complete Wine prefix"
  sizes="$used_mb MiB used, $size_mb MiB image"
}

# image_made FOLDER: kept_make's maker: the guest's root, installed in a work folder,
# made into FOLDER's image.
image_made() {
  local folder=$1
  work_folder vm
  say "making the emulated machine's image $kept (once)"
  root_made bookworm "$work/root" "$work/apt.log" "${packages[@]}" || die "installing the guest's packages failed"
  make_image "$work/root" "$folder"
  kept_notes+=("kernel: $version" "root: $sizes" "packages: ${packages[*]}" "wine prefix: $kept_prefix")
  say "image made: $(du -sh "$folder" | cut -f1) on disk"
}

# image_recipe: prints what KEY is a hash of.
image_recipe() {
  printf '%s\n' "${packages[@]}" "base: bookworm minbase" "$kept_prefix"
  kept_code image_made
  kept_file "$here/guest-init.sh"
  "$repo/tests/wine/session.sh" prefix-key
}

maker_main vm image_recipe image_made "$@"
echo "$kept"
