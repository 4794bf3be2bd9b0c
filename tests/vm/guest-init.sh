#!/bin/bash
# The emulated machine's first and only process (the kernel's init=): no service
# manager, no network. It mounts the second disk, which carries the job and the files
# it needs, runs the job, keeps its exit status on that disk and powers the machine off.
#
# The second disk (made by tests/vm/run.sh) holds, at its top:
#   .afk-vm/repo      the absolute path of the host's work tree; the disk is mounted
#                     there, so that paths written into the build tree (CTest's files
#                     name tests/wine/run-in-wine.sh and the programs by absolute
#                     path) hold here too;
#   .afk-vm/job.sh    the job, run with bash from the work tree;
#   .afk-vm/out/      where the job writes; this script adds "status" (the job's exit
#                     code) once the job has ended, so a missing status means it never did.
# Every line the job prints reaches the serial console marked "afk-guest| ", so the host
# can tell it from the kernel's messages.
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
export HOME=/root LANG=C.UTF-8 TERM=dumb
umask 022

say() { echo "afk-guest| init: $*"; }

# However the job ends, the machine goes off: the disks are synced, the work disk
# unmounted so that the host reads it whole, and the kernel told to power off.
# Should that fail, init ending panics the kernel, which (panic=1, and the host's
# -no-reboot) ends the emulator all the same.
power_off() {
  # Whatever the job left running (a display, a Wine server) would hold the disks.
  kill -TERM -1 2>/dev/null && sleep 2
  kill -KILL -1 2>/dev/null
  sync
  [[ -z "${data:-}" ]] || umount "$data" 2>/dev/null || mount -o remount,ro "$data" 2>/dev/null || true
  umount /mnt/afk-data 2>/dev/null || mount -o remount,ro /mnt/afk-data 2>/dev/null || true
  mount -o remount,ro / 2>/dev/null || true
  sync
  echo o >/proc/sysrq-trigger
  sleep 30
  exit 1
}
trap power_off EXIT

mounted() { grep -q " $1 " /proc/mounts 2>/dev/null; }
mounted /proc || mount -t proc proc /proc
mounted /sys || mount -t sysfs sys /sys
mounted /dev || mount -t devtmpfs dev /dev
mkdir -p /dev/shm /dev/pts
mounted /dev/shm || mount -t tmpfs -o mode=1777 shm /dev/shm
mounted /dev/pts || mount -t devpts devpts /dev/pts
# Fresh each boot: a display's lock and socket left in the image by an earlier boot
# would make Xvfb skip a display number, or take a dead one for live.
mount -t tmpfs -o mode=1777 tmp /tmp
mount -t tmpfs -o mode=0755 run /run
mount -o remount,rw / || { say "cannot write the root file system"; exit 1; }
hostname quolmar-vm 2>/dev/null || true

# The work disk: the second virtio disk, found by name; give the kernel a moment to
# have probed it.
disk=/dev/vdb
for _ in $(seq 100); do [[ -b "$disk" ]] && break; sleep 0.1; done
[[ -b "$disk" ]] || { say "no work disk ($disk)"; exit 1; }
mkdir -p /mnt/afk-data
mount "$disk" /mnt/afk-data || { say "cannot mount the work disk"; exit 1; }
data=$(cat /mnt/afk-data/.afk-vm/repo 2>/dev/null) || true
[[ "$data" == /* ]] || { say "the work disk names no work tree"; data=''; exit 1; }
mkdir -p "$data"
mount --bind /mnt/afk-data "$data" || { say "cannot mount the work disk at $data"; data=''; exit 1; }
out=$data/.afk-vm/out
mkdir -p "$out"

say "up after $(cut -d' ' -f1 /proc/uptime) s; running the job in $data"
(cd "$data" && exec bash .afk-vm/job.sh) </dev/null 2>&1 | sed -u 's/^/afk-guest| /'
status=${PIPESTATUS[0]}
echo "$status" >"$out/status.tmp" && mv -f "$out/status.tmp" "$out/status"
say "the job ended with $status after $(cut -d' ' -f1 /proc/uptime) s; powering off"
