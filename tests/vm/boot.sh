#!/usr/bin/env bash
# Boots the emulated machine once to run one job, and gives back what the job wrote.
#
# Usage: tests/vm/boot.sh IMAGE-DIR JOB-DIR OUT-DIR LOG LIMIT [--writable]
#   IMAGE-DIR  root.img, vmlinuz and initrd.img (tests/vm/make-image.sh);
#   JOB-DIR    what goes onto the work disk, laid out as tests/vm/guest-init.sh reads
#              it (.afk-vm/repo, .afk-vm/job.sh, and the files the job needs);
#   OUT-DIR    made afresh; receives the work disk's .afk-vm/out/ after the run;
#   LOG        the machine's whole serial console;
#   LIMIT      seconds the machine may run, start to power-off;
#   --writable the job's changes to the root image are kept (the image is being made);
#              otherwise they go to a throw-away layer and the image stays as it is.
# The job's lines go to stdout as they arrive, without their "afk-guest| " mark.
# Exit: 0 when the machine powered off with the job's status in OUT-DIR/status;
# 124 when the machine was stopped at LIMIT; 1 otherwise (emulator failed, no status).
#
# The emulator uses the kernel's hardware virtualisation where /dev/kvm opens, on two
# processors, with TCG (two threads) behind it: qemu takes the first accelerator that
# starts, so a /dev/kvm that cannot make a machine still falls back to TCG. Where it does
# not open, TCG runs the machine on its own clock: one processor, whose clock is its
# instruction count (-icount shift=0: a nanosecond an instruction), idle time skipped
# (sleep=off). The guest's time then passes only as it works, so a busy host slows the
# run but can make no tick late in the guest's own time, and the tests' time bounds hold
# there as on an idle machine; with the host's clock, a busy host had a timer or a window
# come late past a bound. (With the counter on two processors the guest hangs at boot.)
# Under TCG, `-cpu max` alone gives the guest SMAP, and Wine's processes then die at
# start, hence smap=off (under KVM it changes nothing).
set -euo pipefail
(($# >= 5)) || { echo "usage: $0 IMAGE-DIR JOB-DIR OUT-DIR LOG LIMIT [--writable]" >&2; exit 2; }
image=$1 job=$2 out=$3 log=$4 limit=$5
snapshot=on
[[ "${6:-}" != --writable ]] || snapshot=off

say() { echo "vm: $*" >&2; }
for f in root.img vmlinuz initrd.img; do
  [[ -f "$image/$f" ]] || { say "no $image/$f"; exit 1; }
done
[[ -f "$job/.afk-vm/repo" && -f "$job/.afk-vm/job.sh" ]] || { say "$job holds no job"; exit 1; }
[[ "$limit" =~ ^[1-9][0-9]*$ ]] || { say "bad time limit: $limit"; exit 2; }

# The work disk, made from the job's folder without mounting anything. ext2: no
# journal, so what the guest wrote and synced is what debugfs reads afterwards.
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# shellcheck source=../../scripts/lib/process.sh
. "$repo/scripts/lib/process.sh"
# shellcheck source=../../scripts/lib/work-folder.sh
. "$repo/scripts/lib/work-folder.sh"
# shellcheck source=../../scripts/lib/cpus.sh
. "$repo/scripts/lib/cpus.sh"
work_folder boot
qemu_pid='' tail_pid=''
cleanup() {
  [[ -z "$qemu_pid" ]] || kill -TERM "$qemu_pid" 2>/dev/null || true
  [[ -z "$tail_pid" ]] || kill -TERM "$tail_pid" 2>/dev/null || true
  work_remove
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP
mkdir -p "$job/.afk-vm/out"
used_mb=$(du -sm "$job" | cut -f1)
mke2fs -q -t ext2 -L afk-work -d "$job" "$work/work.img" "$((used_mb + 512))M" >/dev/null ||
  { say "could not make the work disk"; exit 1; }

rm -f "$log"
: >"$log"
# shellcheck disable=SC2054 # the commas are QEMU's, inside one argument each
accel=(-accel tcg,thread=single -icount shift=0,sleep=off -smp 1)
# shellcheck disable=SC2054 # the commas are QEMU's, inside one argument each
! kvm_usable || accel=(-accel kvm -accel tcg,thread=multi -smp 2)
say "booting the emulated machine ($(basename "$image"); ${accel[*]}; limit $limit s; console in $log)"
started=$SECONDS
# timeout stays in this run's process group (--foreground), so that a signal to the
# group, a SIGKILL too, ends the emulator with the run.
timeout --foreground -k 10 "$limit" qemu-system-x86_64 \
  "${accel[@]}" -cpu max,smap=off -m 4G \
  -display none -vga none -monitor none -serial "file:$log" -nic none -no-reboot \
  -kernel "$image/vmlinuz" -initrd "$image/initrd.img" \
  -append "root=/dev/vda rootfstype=ext4 rw console=ttyS0 quiet init=/usr/local/sbin/afk-guest-init panic=1" \
  -drive "file=$image/root.img,format=raw,if=virtio,snapshot=$snapshot" \
  -drive "file=$work/work.img,format=raw,if=virtio" \
  </dev/null >"$work/qemu.out" 2>&1 &
qemu_pid=$!
# The job's own lines, as the console receives them.
tail -n +1 -F --pid="$qemu_pid" "$log" 2>/dev/null | sed -un 's/\r$//; s/^afk-guest| //p' &
tail_pid=$!
status=0
wait "$qemu_pid" || status=$?
qemu_pid=''
wait "$tail_pid" 2>/dev/null || true
tail_pid=''
elapsed=$((SECONDS - started))
if [[ -s "$work/qemu.out" ]]; then
  sed 's/^/vm: qemu: /' "$work/qemu.out" >&2
fi
if ((status == 124 || status == 137)); then
  say "the machine did not power off within $limit s; stopped"
  exit 124
fi
((status == 0)) || { say "the emulator failed (exit $status) after $elapsed s"; exit 1; }

rm -rf "$out"
mkdir -p "$out"
debugfs -R "rdump /.afk-vm/out $work" "$work/work.img" >/dev/null 2>"$work/debugfs.err" ||
  { cat "$work/debugfs.err" >&2; say "could not read the work disk"; exit 1; }
[[ -d "$work/out" ]] || { cat "$work/debugfs.err" >&2; say "the work disk holds no .afk-vm/out"; exit 1; }
cp -a "$work/out/." "$out/"
[[ -f "$out/status" ]] || { say "the job left no status (see $log)"; exit 1; }
say "the machine ran $elapsed s; the job's exit status: $(cat "$out/status")"
