#!/usr/bin/env bash
# Runs a command inside a Debian root, in a mount and PID namespace of its own.
#
# Usage (as root): scripts/in-root.sh [--overlay LOWER UPPER WORK] [--bind FOLDER]... ROOT COMMAND...
#   --overlay  ROOT shows LOWER with UPPER laid over it (WORK is overlayfs' own), so that
#              LOWER, a kept root, stays as it is;
#   --bind     this machine's FOLDER, at the same path inside;
#   ROOT gets its own /proc, and this machine's /sys and /dev; COMMAND runs there by
#   chroot, in root_env's clean environment (scripts/lib/root-mounts.sh).
# Exit: COMMAND's status; 1 when a mount failed.
#
# Every mount made here and every process started inside ends with the run, however it
# ends, and the run with its caller (own_ns, scripts/lib/process.sh): the kernel drops a
# mount namespace with its last process, and kills every process of the PID namespace
# when its first one dies, which this script's process, become unshare, makes happen when
# it dies, even by SIGKILL, or when its caller does. Nothing is left for a later run to undo.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=lib/process.sh
. "$here/lib/process.sh"
# This script's process becomes unshare, so that a signal to this script's PID reaches
# it; its parent is this script's. Inside, the run (lib/root-run.sh) is the namespace's
# first process: PID 1.
exec "${own_ns[@]}" "$PPID" "$here/lib/root-run.sh" "$@"
